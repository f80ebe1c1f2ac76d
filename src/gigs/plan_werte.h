// Values of a booking's plan (plan_json) as the plan's readers take them:
// a member of an object, Python-like truthiness, and text. The gig analysis,
// the party-plan compiler and the export read the plan through these, so a
// value counts as given or empty the same way everywhere. Pure; any thread.
#pragma once

#include <string>

#include "base/json.h"

namespace kelvo::gigs {

// A member of a JSON object, or null when missing or not an object.
const Json* feld(const Json& o, const char* name);

// Python-like truthiness of a plan value (null, false, 0, "", [] and {} are
// false).
bool wahr(const Json& j);

// Text of a JSON value as the plan's readers take it: strings as they are,
// null and other false-like values as the empty text, anything else as JSON.
std::string text_von(const Json* j);

// The customer of a booking: the column `kunde` when given, else the plan's
// facts/couple when given, else the empty text.
Json kunde_von(const Json& kunde, const Json& facts);

}  // namespace kelvo::gigs
