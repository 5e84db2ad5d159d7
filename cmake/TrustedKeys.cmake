# The keys the updater trusts (UPDATER_TRUSTED_KEYS), checked before anything else is
# configured: a build that would take releases unauthenticated is refused unless it
# says so with UPDATER_ALLOW_UNSIGNED (tests and local experiments). Sets
# trusted_keys_text, the keys ','-separated, for the compile definition.
set(UPDATER_TRUSTED_KEYS "" CACHE STRING
  "Ed25519 public keys (base64 of the raw 32 bytes, ';'-separated) that releases must be signed by")
option(UPDATER_ALLOW_UNSIGNED "Allow an updater without trusted keys, which takes releases unauthenticated" OFF)

if(UPDATER_TRUSTED_KEYS STREQUAL "")
  if(NOT UPDATER_ALLOW_UNSIGNED)
    message(FATAL_ERROR "UPDATER_TRUSTED_KEYS is empty: the updater would take releases unauthenticated. "
      "Give the public keys of the release signers (see \"Signing releases\" in README.md), or "
      "-DUPDATER_ALLOW_UNSIGNED=ON for a build that is not to be shipped.")
  endif()
  message(WARNING "UPDATER_TRUSTED_KEYS is empty: releases are not authenticated (see \"Signing releases\" in README.md)")
endif()
foreach(key IN LISTS UPDATER_TRUSTED_KEYS)
  string(LENGTH "${key}" key_length)
  if(NOT key_length EQUAL 44 OR NOT key MATCHES "^[A-Za-z0-9+/]+=$")
    message(FATAL_ERROR "UPDATER_TRUSTED_KEYS: '${key}' is not the base64 text of a raw 32-byte Ed25519 key")
  endif()
endforeach()
# Compile definitions are ';'-separated lists themselves: the keys travel ','-separated.
string(REPLACE ";" "," trusted_keys_text "${UPDATER_TRUSTED_KEYS}")
