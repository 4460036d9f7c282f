// The keys of live playback: what the keys read at once ask of the player, given where the
// song is. Nothing here touches the player, the device or the terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "play/controls.h"
#include "programs/qrnplay/live_place.h"
#include "programs/qrnplay/live_places.h"
#include "programs/qrnplay/terminal.h"
#include "qrn/reader.h"

namespace s3m2qrn {

// What the keys act on.
struct KeyState {
    const QrnModule* module = nullptr;
    LivePlace at;         // where the keys step from
    bool paused = false;  // as the read began: up and down move rows only while paused
    int cursor = 0;       // the channel under the cursor, from 0
    PlayControls controls;
    // The places where the conversion changes the sound (none for a module alone), and the one
    // last gone to (-1: none yet).
    const std::vector<SoundPlace>* places = nullptr;
    int place = -1;
};

// What the keys ask for.
struct KeyRequest {
    bool quit = false;
    bool toggle_pause = false;  // an odd number of spaces
    struct Seek {
        size_t order = 0;
        int row = 0;
        bool operator==(const Seek&) const = default;
    };
    std::optional<Seek> seek;  // the last seek the keys ask for
    LivePlace sought;          // where it goes
    int cursor = 0;
    PlayControls controls;
    bool controls_changed = false;
    bool toggle_side = false;  // an odd number of b: the module or the tracker's playback
    int place = -1;            // the place gone to, as KeyState's
};

// The rows n and N loop at `place`: its own from its row (as many as a difference spans), at
// least a beat (4 rows, the usual beat in trackers) so that a one-row place is heard as music
// and not as a click; a beat that would run past the pattern's end ends there instead, starting
// earlier. The page's player loops a place it plays by the same rule.
RowLoop rows_of_place(const QrnModule& module, const SoundPlace& place);

// The request of `keys`, read together. Each key steps from where the one before it went, so
// that two quick Downs move two rows.
KeyRequest request_for_keys(const std::vector<Key>& keys, const KeyState& state);

}  // namespace s3m2qrn
