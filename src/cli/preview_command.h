// kro preview.
#pragma once

namespace kro {

int preview_command(int argc, char** argv, char** envp);

}  // namespace kro
