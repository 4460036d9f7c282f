// A song built in code, converted and played: the module the converter makes of it, read back,
// and the frames the renderer plays from it. The renderer's tests share these steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "play/renderer.h"
#include "qrn/reader.h"
#include "testkit/s3m_builder.h"

namespace s3m2qrn::testing {

// The module the converter makes of S3M bytes; the test fails, with the console text, where
// the conversion does.
std::vector<uint8_t> quarnel_of(const std::vector<uint8_t>& s3m);
std::vector<uint8_t> quarnel_of(const S3mBuilder& song);

// That module read back; the test fails where it is not valid.
QrnModule module_of(const std::vector<uint8_t>& s3m);
QrnModule module_of(const S3mBuilder& song);

// Up to `frames` stereo frames (interleaved), asked for in uneven pieces as a sound device asks
// for them; fewer where the song ends first. Not for mono settings.
std::vector<int16_t> render(Renderer& renderer, size_t frames);
// The same from a fresh renderer of `module`.
std::vector<int16_t> render(const QrnModule& module, size_t frames,
                            const RenderSettings& settings = {});

}  // namespace s3m2qrn::testing
