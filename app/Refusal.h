// Where Brask cannot lock, it runs nothing and says so where the user
// looks: on stderr always, and in a window wherever a window can be shown
// (a start from a menu has no terminal).  The box names what to use
// instead.
#pragma once

#include <string>

// The box's text for a refusal: why (as stderr says it), then what to do.
std::string RefusalText(const std::string& why);
