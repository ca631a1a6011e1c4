#pragma once
// The items of topic "adr": the current address's block in three separators, its name,
// telephone, fax, note, town, the contact person's name and first name, and the letter
// salutation.
#include <string>
#include <vector>

#include "dde/linkserver.h"

namespace vd::dde {

inline constexpr const char* kTopic = "adr";

// The items in registration order, compare value "" each.
std::vector<LinkItem> addressItems();

// Runs a value computation with the address and contact tables' order and position (and the
// current work area) restored afterwards: the value functions seek, the windows must not notice.
std::string keepingTablePlaces(const std::function<std::string()>& compute);

// A server with the address items and the guard.
LinkServer makeAddressServer();

}  // namespace vd::dde
