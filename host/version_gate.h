// The host version gate and the product title.
#pragma once

#include <cstddef>

// 1 when the running host's major version is 9, else 0. Asks the host each time.
int GetHostIndex();

// 1 when GetHostIndex() equals `expected`; otherwise shows the note alert
// "This plug-in is designed to work with <HostNames[expected]> only" and answers 0.
int CheckHostVersion(int expected);

// Writes "Veloxa for <host name> version 1.0" into ProductTitle.
void BuildProductTitle();

inline constexpr std::size_t kProductTitleSize = 256;
// The product title, zero-terminated; empty until the first BuildProductTitle.
extern char ProductTitle[kProductTitleSize];
