#pragma once

namespace varnel::ping_tool {

// Whether standard input is a terminal: where it is not, hosts may come
// from it, as fping reads them when none are named.
bool InputIsTerminal();

}  // namespace varnel::ping_tool
