// The real outside sources of the engine: the DJ programs' readers, the
// audio-tag reader and the system clock. The engine itself links no reader;
// the service hands it these.
#pragma once

#include "engine/motor.h"
#include "service/zustand.h"

namespace kelvo::service {

// The registered DJ programs' live titles in their order of precedence, djay's
// running set, hand marks and file locations, the audio-tag reader and the
// system clock. Each reads the libraries published in `z.orte` at its call;
// `z` must outlive the engine.
engine::Aussenwelt echte_aussenwelt(const Zustand& z);

}  // namespace kelvo::service
