#include "launcher/start_sound.h"

#include "launcher/pages_layout.h"
#include "platform/paths.h"

namespace launcher {

namespace {
// Start sounds are short; a bigger file is not one of ours.
constexpr std::size_t kMaxWaveBytes = 16u << 20;
} // namespace

bool StartSound::play(const std::filesystem::path& file) {
  return m_player.load(file, nullptr, audio::WaveLayout::AnyChunks, kMaxWaveBytes) &&
         m_player.play(false);
}

std::optional<std::filesystem::path> findStartSound() {
  if (auto found = platform::findDataFile(kStartSound)) return found;
  return platform::resolveCaseInsensitive(DSK_LAUNCHER_ASSETS_DIR, kStartSound);
}

} // namespace launcher
