/*
 * Finds the preview module once per process and hands out its function table. load() tries the
 * process itself, then two paths worked out from the running executable, and passes what it finds
 * through fitting(). The outcome, a module or an error text, stays in a static that
 * preview_module() reads on each call, so a failure is remembered too.
 */
#include "platform/preview_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace kro {

namespace {

#ifndef KRO_INSTALL_LIBDIR
#define KRO_INSTALL_LIBDIR "lib"
#endif

struct Loaded {
  const kro_preview_module* module = nullptr;
  std::string error;
};

const kro_preview_module* fitting(kro_preview_entry_function entry, std::string* why) {
  // A missing entry point, a null module, a wrong version and a null draw end in the same refusal.
  // The version is tested before draw is read.
  const kro_preview_module* m = entry ? entry() : nullptr;
  if (!m || m->version != KRO_PREVIEW_VERSION || !m->draw) {
    *why = "is of another version of kro";
    return nullptr;
  }
  return m;
}

Loaded load() {
  Loaded l;
  // A program that links the preview itself (the tests) draws with it.
  if (void* entry = ::dlsym(RTLD_DEFAULT, KRO_PREVIEW_ENTRY)) {
    l.module = fitting(reinterpret_cast<kro_preview_entry_function>(entry), &l.error);
    return l;
  }
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string bin = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
  bin = bin.substr(0, bin.rfind('/') == std::string::npos ? 0 : bin.rfind('/'));
  // With /opt/kro/bin/kro, bin is /opt/kro/bin and prefix is /opt/kro.
  std::string prefix = bin.substr(0, bin.rfind('/') == std::string::npos ? 0 : bin.rfind('/'));
  const std::string places[] = {
      bin + "/" KRO_PREVIEW_MODULE,
      prefix + "/" KRO_INSTALL_LIBDIR "/kro/" KRO_PREVIEW_MODULE,
  };
  std::string tried;
  for (const std::string& path : places) {
    // Only an absent file moves the search on; one that exists but fails to load or fit ends it.
    if (::access(path.c_str(), F_OK) != 0) {
      tried += (tried.empty() ? "" : " or ") + path;
      continue;
    }
    // Lazily bound: binding every function of the picture libraries at once
    // made a kro preview some 5 ms slower than when they were linked in.
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
      const char* e = ::dlerror();
      l.error = "the preview module " + path + " cannot be loaded (" + (e ? e : "") + ")";
      return l;
    }
    std::string why;
    l.module = fitting(
        reinterpret_cast<kro_preview_entry_function>(::dlsym(handle, KRO_PREVIEW_ENTRY)), &why);
    // The handle is closed only on refusal, because an accepted module points into the loaded
    // library.
    if (!l.module) {
      l.error = "the preview module " + path + " " + why;
      ::dlclose(handle);
    }
    return l;
  }
  l.error = "the preview module is not installed (no " + tried + ")";
  return l;
}

}  // namespace

const kro_preview_module* preview_module(std::string* error) {
  static const Loaded loaded = load();
  if (!loaded.module && error) *error = loaded.error;
  return loaded.module;
}

}  // namespace kro
