#pragma once
// The configuration copy compiled into the executable, scrambled: byte i of the
// stored copy is byte i of the .env text XOR key byte (i mod 32).

#include <span>
#include <string>

namespace corvane::config {

struct EmbeddedEnv {
  std::span<const unsigned char> scrambled;
  std::span<const unsigned char, 32> key;
};

// Defined by the source the build generates for each executable (see
// cmake/ScrambleEnv.cmake); an executable built without a deployment env file
// carries an empty copy.
EmbeddedEnv embeddedEnv();

// XOR with the repeating key; applying it twice gives the input back.
std::string unscramble(const EmbeddedEnv& env);

}  // namespace corvane::config
