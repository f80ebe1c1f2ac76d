// djay Pro as one of the DJ programs the assistant reads (konfig/programm.h).
#pragma once

#include <optional>
#include <string>

#include "djay/playlists.h"
#include "konfig/finden.h"
#include "konfig/programm.h"

namespace kelvo::djay {

// djay's MediaLibrary.db: of all that exist under
//   <home>/Music/djay/*.djayMediaLibrary/MediaLibrary.db,
//   <home>/Musik/djay/*.djayMediaLibrary/MediaLibrary.db and
//   <home>/Library/Containers/com.algoriddim.*/Data/Library/
//       Application Support/*/MediaLibrary.db
// (a "*" being one name within one folder that does not begin with ".") the
// one modified last; on equal times the first in this order. None when
// nothing exists.
std::optional<std::string> finde(const konfig::Suchorte& orte);

// The playlists of djay's data in their order, members that djay's media
// items name (in row order; unknown items left out).
std::vector<konfig::Liste> listen(const DjayDaten& daten);

// djay: id "djay", DJAY_DB, [bibliothek] djay_db; live title, memory (grows
// while djay runs), the catalogue of its analysed titles, sessions and file
// locations from its database.
konfig::DjProgramm programm();

}  // namespace kelvo::djay
