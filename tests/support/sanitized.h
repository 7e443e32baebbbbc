// Whether the tests are built with AddressSanitizer: the program is then
// several times slower and freed memory stays in the sanitizer's quarantine
// (256 MiB by default), so time and memory figures say nothing about it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VPQ_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VPQ_TESTS_SANITIZED 1
#endif
#endif
#ifndef VPQ_TESTS_SANITIZED
#define VPQ_TESTS_SANITIZED 0
#endif

constexpr bool TestsSanitized = VPQ_TESTS_SANITIZED;
// The most the sanitizer's quarantine holds of freed memory.
constexpr long long SanitizerQuarantineMiB = TestsSanitized ? 256 : 0;
