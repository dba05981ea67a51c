#pragma once
// Whether a drive's medium is ready and empty: what the media prompts wait for.
#include <string>

namespace vb {

enum class MediumState { NotReady, Empty, HoldsFiles };

// The medium of a drive root ("D:\"): not ready when the root is gone, empty when its root holds
// no entry but lost+found.
MediumState QueryMedium(const std::string& driveRoot);

}  // namespace vb
