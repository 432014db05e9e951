// The label preview lives in a module of its own (kro-preview.so), so that
// its picture and terminal-graphics libraries are loaded only by the
// commands and keys that draw a label. This is the whole interface between
// the program and the module: plain C, versioned, one entry point.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

extern "C" {

#define KRO_PREVIEW_VERSION 1
#define KRO_PREVIEW_ENTRY "kro_preview_entry"
#define KRO_PREVIEW_MODULE "kro-preview.so"

// One item the printer draws, as the job reader found it (values in mm).
struct kro_preview_item {
  int kind;  // DrawnKind
  size_t offset;
  double x, y;
  int rotation;
  char rotation_letter, font_letter, size_letter;
  double pitch, height;
  int x_mag, y_mag;
  int symbology;  // BarSymbology
  double narrow, wide;
  int human_readable, function_characters, code_set_changes;
  int barcode;
  int counter, step, every;
  size_t counter_from, counter_to;
  const char* value;  // not terminated
  size_t value_size;
  double width;
};

enum kro_preview_output {
  KRO_PREVIEW_PNG,
  KRO_PREVIEW_SVG,
  KRO_PREVIEW_PDF,
  // Text for a terminal: pixel graphics when `tty` and the terminal shows
  // them, else half blocks.
  KRO_PREVIEW_TERMINAL,
  // The pixels, fitted into `columns` x 2 `rows`.
  KRO_PREVIEW_RASTER
};

struct kro_preview_request {
  const struct kro_preview_item* items;
  size_t item_count;
  double label_length;  // mm; 0 takes the lowest edge of the items
  int output;           // kro_preview_output
  double dots_per_mm;
  int columns, rows;  // the room on the terminal or in the window; 0 leaves a side free
  int tty;
  char** envp;
};

// What the module hands back, each through its callback.
struct kro_preview_sink {
  void* context;
  void (*bytes)(void* context, const char* data, size_t size);
  void (*raster)(void* context, int width, int height, const uint32_t* rgb);
  void (*note)(void* context, const char* text);   // what the picture cannot show
  void (*error)(void* context, const char* text);  // why nothing was drawn
};

struct kro_preview_module {
  int version;
  // 0 when drawn, else nonzero after an error.
  int (*draw)(const struct kro_preview_request* request, const struct kro_preview_sink* sink);
};

typedef const struct kro_preview_module* (*kro_preview_entry_function)(void);
}

namespace kro {

// The preview module, loaded on first use: a copy already linked into the
// process, else kro-preview.so beside the program (the build tree), else in
// the installed library directory. nullptr with *error when it cannot be
// found or does not fit this program.
const kro_preview_module* preview_module(std::string* error);

}  // namespace kro
