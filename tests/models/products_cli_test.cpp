// `tarvik-render products` as scripts see it: its output and its exit status.

#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace tarvik::models {
namespace {

struct ToolRun {
    std::string out;
    // Stays -1 when the pipe cannot be opened, and is also set to -1 when the tool is ended by a
    // signal, so it cannot be mistaken for a real exit status.
    int status = -1;
};

ToolRun run_tool(const std::string& arguments) {
    // The command goes through a shell: the quotes protect spaces in the path, while the arguments
    // are left for the shell to split. Error output is dropped, so out holds standard output
    // alone.
    const std::string command = "'" TARVIK_BIN_DIR "/tarvik-render' " + arguments + " 2>/dev/null";
    ToolRun result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    // A longer line arrives in several pieces, which the loop joins again.
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) result.out += buffer;
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class ProductsCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running.
        if (!std::filesystem::exists(TARVIK_BIN_DIR "/tarvik-render"))
            GTEST_SKIP() << "tarvik-render is not built";
    }
};

TEST_F(ProductsCommandTest, ListsTheCatalogThenThePalettes) {
    const ToolRun result = run_tool("products");
    EXPECT_EQ(result.status, 0);
    // The whole text is compared, so adding, renaming or reordering a product or palette has to be
    // matched here.
    EXPECT_EQ(result.out,
              "pulse_ring\ntribal_totem\nvertical_cathedral\ncrimson_frame\ntunnel_vision\npower_field\n"
              "seismic_horizon\nimpact_chevrons\nnorthern_glass\nsolar_orbit\nsilk_waves\ngolden_eclipse\n"
              "sunset_filaments\naudio_topography\nmotivation_flow_reactor\nneural_constellation\n"
              "shield_resonance\ncrimson\nelectric_cyan\ngold\nfrom_cover\n");
}

TEST_F(ProductsCommandTest, ExtraArgumentsAreBadUsage) {
    const ToolRun result = run_tool("products extra");
    // Bad usage has its own status, and nothing reaches standard output that a script could take
    // for an id.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace tarvik::models
