// The label preview of the data-entry screen: Tab draws the first label of
// the values typed so far in a window over the screen, in half blocks; any
// key puts the screen back and the entry goes on unchanged.
#pragma once

#include "lookup/entry_screen.h"

namespace kro {

class Program;

class EntryPreview : public EntryPreviewer {
 public:
  explicit EntryPreview(Program& p) : p_(p) {}
  void preview(int16_t field, std::string_view typed) override;

 private:
  Program& p_;
};

}  // namespace kro
