#pragma once

namespace vq::prueba {
// The checkout's folder, for the files the tests read beside them. It lives in one generated file so that a
// checkout's path reaches a single compilation and the compiler cache serves every other one from any checkout.
extern const char* const raiz_proyecto;
} // namespace vq::prueba
