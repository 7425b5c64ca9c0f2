#pragma once

// The release this build belongs to, shown in the about boxes.
namespace release_identity
{
constexpr const char* kVersion = "1.4.0";
constexpr const char* kBuildTag = "rel-1.4-b0417";
}  // namespace release_identity
