// A PC without a terminal: display memory kept for inspection, a scripted
// keyboard, and the shell services over them, wired as the program wires
// them. Tests, tools, benchmarks and fuzz targets build their screens on it.
#pragma once

#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "shell/line_editor.h"
#include "shell/menus.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "shell/shell.h"
#include "shell/system_config.h"

namespace kro {

struct HeadlessShell {
  HeadlessShell() = default;
  HeadlessShell(const HeadlessShell&) = delete;
  HeadlessShell& operator=(const HeadlessShell&) = delete;

  Display display;
  HeadlessRenderer renderer;
  ScriptKeySource keys;  // running out of keys throws ScriptKeySource::Exhausted
  Console console{display, renderer, keys};
  Screen screen{display};
  LineEditor editor{console, screen};
  Messages messages{screen, editor};
  PrinterTable printers;
  MenuTexts menus{screen, printers};
  Dos dos;
  Shell shell{console, screen, editor, messages, menus, printers, dos};
};

}  // namespace kro
