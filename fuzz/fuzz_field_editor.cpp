// Fuzz target: the field editor driven by random keys on a random mask. The
// input is a mask file, a NUL byte, then keys (one byte each). Whatever the
// keys do, no field may be out of range, and a mask the editor leaves with
// F10 must save and load back as it is.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/field_editor.h"
#include "editor/field_table.h"
#include "lookup/field_changes.h"
#include "masks/mask_file.h"
#include "shell/headless_shell.h"

namespace {

using namespace kro;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Texts {
  std::string info, menu, config, work_dir;
  Texts() {
    std::string sys = std::string(KRO_SOURCE_DIR) + "/data/system/";
    info = read_text(sys + "infodata.txt");
    menu = read_text(sys + "menudata.txt");
    config = read_text(sys + "system.kro");
    char dir[] = "/tmp/kro-fuzz-fields-XXXXXX";
    if (mkdtemp(dir)) work_dir = dir;
  }
  // Each run empties the directory; the empty directory goes at the end.
  ~Texts() {
    if (!work_dir.empty()) rmdir(work_dir.c_str());
  }
};

Key key_of(uint8_t b) {
  static const Key special[] = {
      keys::enter(),        keys::function(1),    keys::function(2),    keys::function(3),
      keys::function(4),    keys::function(5),    keys::function(6),    keys::function(7),
      keys::function(8),    keys::function(9),    keys::function(10),   keys::backspace(),
      keys::extended(0x4B), keys::extended(0x4D), keys::extended(0x48), keys::extended(0x50)};
  if (b < 0x20 || b >= 0x7F) return special[b % 16];
  return Key{b, 0};
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Slots hold exactly the numbers 1 to field_count, as row_index says.
void check_numbering(const Mask& m) {
  check(m.field_count >= 0 && m.field_count <= Mask::kSlots);
  int used = 0;
  for (int i = 0; i < Mask::kSlots; ++i) {
    int n = m.fields[i].number;
    if (n == 0) continue;
    ++used;
    check(n >= 1 && n <= m.field_count && m.row_index[n] == i);
  }
  check(used == m.field_count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Texts texts;
  if (texts.work_dir.empty()) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  if (nul == std::string::npos) return 0;

  HeadlessShell pc;
  pc.screen.init_screen(nullptr);
  pc.messages.load_info_texts(&texts.info);
  pc.menus.load_menu_texts(&texts.menu);
  read_system_config(&texts.config, pc.printers);
  if (pc.dos.chdir(texts.work_dir) != 0) return 0;
  pc.keys.set_when_done(ScriptKeySource::WhenDone::kThrow);
  for (size_t i = nul + 1; i < input.size() && i < nul + 1 + 4000; ++i)
    pc.keys.push(key_of(static_cast<uint8_t>(input[i])));

  Mask mask;
  pc.menus.set_printer_type_source(&mask.printer_type);
  if (read_mask_text(input.substr(0, nul), pc.printers, mask) != 0) mask.reset_to_new();
  mask.name = "FUZZ";
  mask.rebuild_row_index();
  EditorState state;
  FieldTable table(pc.shell, mask, state);
  LookupLayout layout(mask, pc.messages, pc.dos);
  FieldEditor editor(pc.shell, mask, layout, table, state);

  bool left = false;
  try {
    editor.edit_fields();
    left = true;
  } catch (const ScriptKeySource::Exhausted&) {
  }
  check_numbering(mask);
  check(state.current_column >= 1 && state.current_column <= 11);
  check(state.current_line >= 7 && state.current_line <= 21);
  check(mask.field_count == 0 ||
        (state.current_field >= 1 && state.current_field <= mask.field_count));
  if (left && mask.field_count > 0) {
    for (int i = 0; i < mask.field_count; ++i) check(mask.fields[i].number == i + 1);
    std::string text = write_mask_text(pc.printers, mask);
    Mask back;
    check(read_mask_text(text, pc.printers, back) == 0);
    check(write_mask_text(pc.printers, back) == text);
    for (int i = 0; i < mask.field_count; ++i) {
      const MaskField& a = mask.fields[i];
      const MaskField& b = back.fields[i];
      check(a.type == b.type && a.caption == b.caption && a.font == b.font &&
            a.length == b.length && a.data == b.data && a.value == b.value);
    }
  }
  // The look-up files and work files of this run go.
  pc.dos.chdir(texts.work_dir);
  std::vector<std::string> names;
  FindState fs;
  FindEntry fe;
  for (bool more = pc.dos.find_first("*.*", fs, fe); more; more = pc.dos.find_next(fs, fe))
    names.push_back(fe.name);
  for (const std::string& n : names) pc.dos.remove(n);
  return 0;
}
