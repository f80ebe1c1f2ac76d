// The real outside sources of the engine: the DJ programs' readers, the
// audio-tag reader and the system clock. The engine itself links no reader;
// the service hands it these.
#pragma once

#include "engine/motor.h"
#include "service/zustand.h"

namespace kelvo::service {

// The live sources in their order of precedence (djay, then Serato), djay's
// running set, hand marks and file locations, the audio-tag reader and the
// system clock. Each reads the libraries published in `z.orte` at its call;
// `z` must outlive the engine.
engine::Quellen standard_quellen(const Zustand& z);

}  // namespace kelvo::service
