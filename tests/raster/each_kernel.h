#pragma once
// Kernels with a byte-permute version and a plain one are tested through both.

#include <gtest/gtest.h>

#include "raster/byte_permutes.h"

namespace tarvik::raster {

// Runs `check` with the byte-permute kernels (where the processor has them) and with the plain ones.
template <class Check>
void with_each_kernel(Check check) {
    struct Restore {
        ~Restore() { permutes::allowed = true; }
    } restore;
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "permute kernels" : "plain kernels");
        permutes::allowed = allowed;
        check();
    }
}

}  // namespace tarvik::raster
