#include "app/main_sequence.h"

int main() {
    borvant::initialiseProcess();
    return borvant::runMainSequence();
}
