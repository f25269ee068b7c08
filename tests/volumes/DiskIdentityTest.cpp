/*
 * Builds a miniature sysfs in a temporary tree and checks what DiskIdentity::forMount gives for
 * each mount. It should give the device name, a transport protocol and the whole disk's model. The
 * fixture offers two ways in: dev/block/<major>:<minor> links, and class/block/<name> links for a
 * mount whose numbers are anonymous. Partitions are marked by a partition file, and models sit in
 * the device folder reached through the disk's device link. Loop and virtio disks carry no model.
 */
#include "volumes/DiskIdentity.h"
#include "TempTree.h"

#include <gtest/gtest.h>

namespace {

// A small sysfs: an NVMe partition, a SATA disk used whole, a USB stick's
// partition, a loop device and a virtio disk.
struct FakeSysfs {
    TempTree tree;
    FakeSysfs() {
        tree.folder("devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p2");
        // The partition file marks nvme0n1p2 as a partition, so the model must come from its
        // parent disk nvme0n1 through nvme0n1's device link.
        tree.file("devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p2/partition");
        tree.link("devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/device", "../../nvme0");
        writeFile("devices/pci0000:00/0000:00:1d.0/nvme/nvme0/model",
                  "Samsung SSD 980 PRO 1TB                 \n");
        tree.link("dev/block/259:2", "../../devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p2");

        tree.folder("devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda");
        writeFile("devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/model", "WDC WD40EFRX\n");
        // The device link "../.." leads from block/sda up to the SCSI device folder that holds the
        // model file.
        tree.link("devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/device", "../..");
        tree.link("dev/block/8:0",
                  "../../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda");

        tree.folder(
            "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdc/sdc1");
        tree.file("devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdc/sdc1/"
                  "partition");
        writeFile("devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/model",
                  "Ultra Fit\n");
        tree.link(
            "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdc/device",
            "../..");
        // Only a class/block link exists for sdc1, with no dev/block link, so this partition can
        // only be found by the name in the mount source.
        tree.link("class/block/sdc1", "../../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/"
                                      "target6:0:0/6:0:0:0/block/sdc/sdc1");

        // Virtual devices without a device link or model file; they are expected as "Virtual" with
        // no model.
        tree.folder("devices/virtual/block/loop3");
        tree.link("dev/block/7:3", "../../devices/virtual/block/loop3");

        tree.folder("devices/pci0000:00/0000:00:02.0/virtio1/block/vda");
        tree.link("dev/block/254:0", "../../devices/pci0000:00/0000:00:02.0/virtio1/block/vda");
    }
    // tree.file returns the full path of the file it creates, which is then overwritten with the
    // text.
    void writeFile(const std::string& relative, const std::string& text) {
        std::string p = tree.file(relative);
        FILE* f = std::fopen(p.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
};

// Builds a MountEntry with only the device numbers and source filled in, the fields forMount is
// given here.
MountEntry mount(std::uint32_t major, std::uint32_t minor, const std::string& source) {
    MountEntry m;
    m.major = major;
    m.minor = minor;
    m.source = source;
    return m;
}

} // namespace

TEST(DiskIdentity, NamesDeviceTransportAndModelOfTheWholeDisk) {
    FakeSysfs sys;
    struct Case {
        MountEntry mount;
        std::optional<std::string> name, protocol, model;
    } cases[] = {
        {mount(259, 2, "/dev/nvme0n1p2"), "nvme0n1p2", "NVMe", "Samsung SSD 980 PRO 1TB"},
        {mount(8, 0, "/dev/sda"), "sda", "SATA", "WDC WD40EFRX"},
        // btrfs numbers its mounts anonymously: found through the source.
        {mount(0, 47, "/dev/sdc1"), "sdc1", "USB", "Ultra Fit"},
        {mount(7, 3, "/dev/loop3"), "loop3", "Virtual", std::nullopt},
        {mount(254, 0, "/dev/vda"), "vda", "Virtual", std::nullopt},
    };
    for (const Case& c : cases) {
        // The tree root is passed as the sysfs root, so lookups stay inside the fixture.
        DiskIdentity id = DiskIdentity::forMount(sys.tree.root(), c.mount);
        EXPECT_EQ(id.deviceName, c.name) << c.mount.source;
        EXPECT_EQ(id.protocol, c.protocol) << c.mount.source;
        EXPECT_EQ(id.model, c.model) << c.mount.source;
    }
}

TEST(DiskIdentity, TellsNothingForMountsWithoutABlockDevice) {
    FakeSysfs sys;
    // The cases are a pseudo file system, a network source, device numbers and a path with no
    // sysfs entry, and a /dev/ path with an empty name. Each must leave every field empty.
    for (const MountEntry& m : {mount(0, 50, "tmpfs"), mount(0, 51, "server:/export"),
                                mount(9, 9, "/dev/missing"), mount(0, 52, "/dev/")}) {
        DiskIdentity id = DiskIdentity::forMount(sys.tree.root(), m);
        EXPECT_FALSE(id.deviceName) << m.source;
        EXPECT_FALSE(id.protocol) << m.source;
        EXPECT_FALSE(id.model) << m.source;
    }
}
