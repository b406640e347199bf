#include <gtest/gtest.h>

#include "core/yaml.h"
