#pragma once
#include "pch_small.hpp"

#include <map>

#include <nlohmann/json.hpp>
