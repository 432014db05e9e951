// The shell's services as one bundle, handed to every subsystem object that
// draws screens, reads keys, shows messages or reads the configuration.
#pragma once

#include "platform/console.h"
#include "platform/dos.h"
#include "shell/line_editor.h"
#include "shell/menus.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "shell/system_config.h"

namespace kro {

struct Shell {
  Console& console;
  Screen& screen;
  LineEditor& editor;
  Messages& messages;
  MenuTexts& menus;
  PrinterTable& printers;
  Dos& dos;
};

}  // namespace kro
