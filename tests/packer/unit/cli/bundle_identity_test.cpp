// How the bundle's resources are settled from the command line's identity options.
#include <gtest/gtest.h>

#include "packer/cli/bundle_identity.h"

using namespace sfxpack;

TEST(PrepareResourceEdits, InstallerIsProbedOnce_WhateverDecidesTheLevel)
{
    // For embed, probing scans the archive and reads setup.exe in it: done once however many things ask.
    for (BundleIdentity::Level choice :
         {BundleIdentity::Level::Auto, BundleIdentity::Level::None, BundleIdentity::Level::Given}) {
        BundleIdentity identity;
        identity.levelChoice = choice;
        int probes = 0;
        auto installer = [&] {
            ++probes;
            InstallerFacts facts;
            facts.kind = InstallerFacts::Kind::Pe32;
            facts.console = true;
            return facts;
        };
        Console console(false);
        PrepareResourceEdits(identity, "out.exe", installer, false, console);
        EXPECT_EQ(probes, 1) << "level choice " << static_cast<int>(choice);
    }
}
