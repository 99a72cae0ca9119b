#pragma once
// Standard headers only: the platform sources include their system headers themselves.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
