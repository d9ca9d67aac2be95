// Reads packed decimal texts from the command line and shows how the runtime stores
// them: the word, its fields, its text form and the running sum.
#include <cstdio>

#include "zyr/decimal.h"

int main(int argc, char** argv) {
    dec32 sum = 0;
    for (int i = 1; i < argc; ++i) {
        dec32 w = dec32_parse(argv[i]);
        char text[DEC32_TEXT_SIZE], total[DEC32_TEXT_SIZE];
        dec32_print(w, text);
        sum = i == 1 ? w : dec32_add(sum, w);
        dec32_print(sum, total);
        std::printf("%-16s word %08X  text %-14s scale %3d  double %.10g  sum %s\n", argv[i], w, text,
                    dec32_scale(w), dec32_to_double(w), total);
    }
    return 0;
}
