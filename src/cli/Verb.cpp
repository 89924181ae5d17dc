/*
 * Gathers every verb into one list in the order --help shows them, with the unit verbs spliced in
 * after convert.
 */
#include "cli/Verb.hpp"

#include <iterator>

namespace px800::cli {

Verbs AllVerbs() {
  Verbs verbs;
  verbs.push_back(MakeConvertVerb());
  Verbs units = MakeUnitVerbs();
  // Move iterators, because a unique_ptr cannot be copied; units is left holding empty pointers
  // that are then dropped.
  verbs.insert(verbs.end(), std::make_move_iterator(units.begin()),
               std::make_move_iterator(units.end()));
  verbs.push_back(MakeOptionBytesVerb());
  verbs.push_back(MakeProjectVerb());
  verbs.push_back(MakeRecordVerb());
  verbs.push_back(MakeDbVerb());
  verbs.push_back(MakeDoctorVerb());
  verbs.push_back(MakeStationVerb());
  verbs.push_back(MakeSerialVerb());
  verbs.push_back(MakeJobVerb());
  // Firmware, stand-alone work and the window's command-line run.
  verbs.push_back(MakeUpgradeVerb());
  verbs.push_back(MakeOfflineStartVerb());
  verbs.push_back(MakeWatchVerb());
  verbs.push_back(MakeRunProjectVerb());
  return verbs;
}

}  // namespace px800::cli
