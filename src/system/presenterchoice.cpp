// System room. The choice of a window's presenter: each backend of the list in
// src/system/CMakeLists.txt (made into presenter_backends.inc) is asked in turn; see presenter.h.
// Main thread.
#include "system/presenter.h"

// One factory per backend, MakeNAMEPresenter, defined in presenter_NAME.cpp.
#define TINDROVA_PRESENTER(name) std::unique_ptr<TPresenter> Make##name##Presenter(SDL_Window*);
#include "presenter_backends.inc"
#undef TINDROVA_PRESENTER

std::unique_ptr<TPresenter> MakePresenter(SDL_Window* window) {
  if (!window) return nullptr;
#define TINDROVA_PRESENTER(name) \
  if (auto presenter = Make##name##Presenter(window)) return presenter;
#include "presenter_backends.inc"
#undef TINDROVA_PRESENTER
  return nullptr;
}
