// `tarvik-render products`: the catalog's product ids in gallery order, then the palette ids.

#include <cstdio>

#include "cli/command.h"
#include "models/catalog.h"

namespace tarvik::cli {

namespace {

int _products(const std::vector<std::string>& args) {
    if (!args.empty()) throw UsageError("takes no arguments");
    for (const models::VisualizerProduct& product : models::PUBLIC_SHOWCASE_CATALOG)
        std::printf("%s\n", product.id.c_str());
    for (const models::Palette& palette : models::PALETTES) std::printf("%s\n", palette.id.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

const CommandRegistration _registration("products", Command{"products", _products});

}  // namespace

}  // namespace tarvik::cli
