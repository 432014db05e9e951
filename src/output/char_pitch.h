// The character pitch of the ELK font letters (the second character of a
// font's start sequence): millimetres per character.
#pragma once

namespace kro {

double char_pitch(char letter);

}  // namespace kro
