// Every binary of the suite: a peer role when started as one, else the
// tests, followed by this binary's figures.
#include <gtest/gtest.h>

#include "figures.h"
#include "support/peers.h"

int main(int argc, char **argv) {
    int peer = support::RunPeer(argc, argv);
    if (peer >= 0)
        return peer;
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    reliability::figures::Print();
    return result;
}
