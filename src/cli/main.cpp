#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: tarvik-render products\n", stderr);
        return 2;
    }
    (void)argv;
    return 0;
}
