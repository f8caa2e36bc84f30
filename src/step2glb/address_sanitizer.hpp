#pragma once

// OSTREL_ADDRESS_SANITIZER is 1 in a build under AddressSanitizer: g++ says so with
// __SANITIZE_ADDRESS__, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef OSTREL_ADDRESS_SANITIZER
#define OSTREL_ADDRESS_SANITIZER 0
#endif
