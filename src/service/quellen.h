// The real outside sources of the engine: the DJ programs' readers, the
// audio-tag reader and the system clock. The engine itself links no reader;
// the service hands it these.
#pragma once

#include "engine/motor.h"

namespace kelvo::service {

// djay's database (DJAY_DB), Serato's folder (SERATO_DIR), the audio-tag
// reader and the system clock.
engine::Quellen standard_quellen();

}  // namespace kelvo::service
