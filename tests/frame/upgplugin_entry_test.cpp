/*
 * The built module, loaded by path as the upgrade manager loads it: every
 * entry point found by its unmangled name, before a plugin exists, with one
 * whose every answer differs from the defaults, and after the unload hook; the
 * load hooks run once each, and the unload waits for a step task still running.
 */
#include <dlfcn.h>
#include <elf.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <host/context_data.h>

#include "C_MAP_UPG_PLUGIN.h"
#include "frame_fixture.h"
#include "spawn_hook.h"
#include "upgplugin_entry.h"

namespace {

/* Holds the next task that reads the host's state, until released. */
struct StateReadHold {
    // Guards the three flags below and the waits on changed.
    std::mutex mutex;
    std::condition_variable changed;
    // Set by a test: the next host state read is to be held.
    bool armed = false;
    // Set by the held task once it is waiting, so the test knows the read has begun.
    bool held = false;
    // Set by the test to let the held task go on.
    bool released = false;
};

// A function-local static, so the Get override and the tests share one instance, built on first
// use.
StateReadHold& Hold() {
    static StateReadHold s_hold;
    return s_hold;
}

}  // namespace

/* The program's own context-data read, in front of the host's: a step task reads the
 * host's state after its body, when the step guard is already cleared. */
int C_CONTEXT_DYNAMIC_DATA::Get(int p_item, void* p_buffer, int p_size) {
    using t_get = int (*)(int, void*, int);
    // RTLD_NEXT finds the next definition of this mangled name after this program, the host's own
    // Get; the static resolves it only once.
    static t_get s_host_get =
        reinterpret_cast<t_get>(dlsym(RTLD_NEXT, "_ZN22C_CONTEXT_DYNAMIC_DATA3GetEiPvi"));
    StateReadHold& l_hold = Hold();
    {
        std::unique_lock<std::mutex> l_lock(l_hold.mutex);
        // Only the first read after arming is held: armed is cleared at once, so later reads pass
        // straight through.
        if (l_hold.armed) {
            l_hold.armed = false;
            l_hold.held = true;
            l_hold.changed.notify_all();
            // The wait drops the mutex, so the test can take it, see held and later set released.
            l_hold.changed.wait(l_lock, [&] { return l_hold.released; });
        }
    }
    // Forwarded after the lock's scope ends, so the host read never runs under the hold's mutex.
    return s_host_get(p_item, p_buffer, p_size);
}

namespace frame_test {
namespace {

// Every name the module must export unmangled, the load and unload hooks included; one test
// resolves each of them and another checks that no other plain name is exported.
const char* const k_entry_points[] = {
    "upgplugin_GetInstance",
    "upgplugin_GetVersionOfInterface",
    "upgplugin_GetVersionOfPlugin",
    "upgplugin_GetSubVersionOfPlugin",
    "upgplugin_GetUpgradeType",
    "upgplugin_GetNumberOfInfos",
    "upgplugin_SetIndexOfInfos",
    "upgplugin_GetUpgradeName",
    "upgplugin_GetIdentifier",
    "upgplugin_GetVersionOfData",
    "upgplugin_GetOldVersionOfData",
    "upgplugin_GetSizeOfData",
    "upgplugin_GetOldSizeOfData",
    "upgplugin_ResetElementsToUpgrade",
    "upgplugin_PushElements",
    "upgplugin_ShowStatus",
    "upgplugin_CancelCurrentAction",
    "upgplugin_EndOfExternalTreatment",
    "upgplugin_LaunchCheckCompatibility",
    "upgplugin_LaunchCheckMedia",
    "upgplugin_LaunchUpgrade",
    "upgplugin_LaunchEndOfUpgrade",
    "_init",
    "_finit",
};

/* Countries whose every field differs from the others and from the defaults. */
struct Country {
    // Each field is distinct across the three countries and from the entry defaults, so a wrong
    // index or a default shows up as a mismatch.
    const char* name;
    const char* cid;
    const char* version;
    const char* release;
    const char* old_version;
    const char* old_release;
    long long size;
    long long old_size;
};

// Versions are read back as version.release: FRANCE gives "7.1" and, as the old version, "6.2".
const Country k_countries[] = {
    {"FRANCE", "040", "7", "1", "6", "2", 4000, 3000},
    {"TURKEY", "024", "8", "3", "5", "4", 5100, 2100},
    {"ITALIA", "052", "9", "5", "4", "6", 6200, 1200},
};

/* The module's entry points, found by name as the manager finds them. */
struct Module {
    // Null until Load succeeds; TearDown closes it only when set, and tests that close it
    // themselves set it back to null.
    void* handle = nullptr;

    template <class Function>
    Function* Get(const char* p_name) {
        // dlsym gives null for a name that is absent, and that null is returned as is.
        return reinterpret_cast<Function*>(dlsym(handle, p_name));
    }

    // Each member's type is taken from the entry's declaration, so a changed signature changes the
    // member with it.
    decltype(&upgplugin_GetInstance) GetInstance;
    decltype(&upgplugin_GetVersionOfInterface) GetVersionOfInterface;
    decltype(&upgplugin_GetVersionOfPlugin) GetVersionOfPlugin;
    decltype(&upgplugin_GetSubVersionOfPlugin) GetSubVersionOfPlugin;
    decltype(&upgplugin_GetUpgradeType) GetUpgradeType;
    decltype(&upgplugin_GetNumberOfInfos) GetNumberOfInfos;
    decltype(&upgplugin_SetIndexOfInfos) SetIndexOfInfos;
    decltype(&upgplugin_GetUpgradeName) GetUpgradeName;
    decltype(&upgplugin_GetIdentifier) GetIdentifier;
    decltype(&upgplugin_GetVersionOfData) GetVersionOfData;
    decltype(&upgplugin_GetOldVersionOfData) GetOldVersionOfData;
    decltype(&upgplugin_GetSizeOfData) GetSizeOfData;
    decltype(&upgplugin_GetOldSizeOfData) GetOldSizeOfData;
    decltype(&upgplugin_ResetElementsToUpgrade) ResetElementsToUpgrade;
    decltype(&upgplugin_PushElements) PushElements;
    decltype(&upgplugin_ShowStatus) ShowStatus;
    decltype(&upgplugin_CancelCurrentAction) CancelCurrentAction;
    decltype(&upgplugin_EndOfExternalTreatment) EndOfExternalTreatment;
    decltype(&upgplugin_LaunchCheckCompatibility) LaunchCheckCompatibility;
    decltype(&upgplugin_LaunchCheckMedia) LaunchCheckMedia;
    decltype(&upgplugin_LaunchUpgrade) LaunchUpgrade;
    decltype(&upgplugin_LaunchEndOfUpgrade) LaunchEndOfUpgrade;
    decltype(&_init) Init;
    decltype(&_finit) Finit;

    bool Load() {
        // RTLD_NOW resolves every reference at load, so an unresolved symbol makes dlopen fail
        // here, and dlerror then tells why; RTLD_LOCAL keeps the module's symbols out of the
        // global scope.
        handle = dlopen(UPGPLUGIN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return false;
        }
// The function type is taken from the member's own pointer type, so each lookup needs only the
// member and the name.
#define UPG_FIND(member, name) member = Get<std::remove_pointer_t<decltype(member)>>(name)
        UPG_FIND(GetInstance, "upgplugin_GetInstance");
        UPG_FIND(GetVersionOfInterface, "upgplugin_GetVersionOfInterface");
        UPG_FIND(GetVersionOfPlugin, "upgplugin_GetVersionOfPlugin");
        UPG_FIND(GetSubVersionOfPlugin, "upgplugin_GetSubVersionOfPlugin");
        UPG_FIND(GetUpgradeType, "upgplugin_GetUpgradeType");
        UPG_FIND(GetNumberOfInfos, "upgplugin_GetNumberOfInfos");
        UPG_FIND(SetIndexOfInfos, "upgplugin_SetIndexOfInfos");
        UPG_FIND(GetUpgradeName, "upgplugin_GetUpgradeName");
        UPG_FIND(GetIdentifier, "upgplugin_GetIdentifier");
        UPG_FIND(GetVersionOfData, "upgplugin_GetVersionOfData");
        UPG_FIND(GetOldVersionOfData, "upgplugin_GetOldVersionOfData");
        UPG_FIND(GetSizeOfData, "upgplugin_GetSizeOfData");
        UPG_FIND(GetOldSizeOfData, "upgplugin_GetOldSizeOfData");
        UPG_FIND(ResetElementsToUpgrade, "upgplugin_ResetElementsToUpgrade");
        UPG_FIND(PushElements, "upgplugin_PushElements");
        UPG_FIND(ShowStatus, "upgplugin_ShowStatus");
        UPG_FIND(CancelCurrentAction, "upgplugin_CancelCurrentAction");
        UPG_FIND(EndOfExternalTreatment, "upgplugin_EndOfExternalTreatment");
        UPG_FIND(LaunchCheckCompatibility, "upgplugin_LaunchCheckCompatibility");
        UPG_FIND(LaunchCheckMedia, "upgplugin_LaunchCheckMedia");
        UPG_FIND(LaunchUpgrade, "upgplugin_LaunchUpgrade");
        UPG_FIND(LaunchEndOfUpgrade, "upgplugin_LaunchEndOfUpgrade");
        UPG_FIND(Init, "_init");
        UPG_FIND(Finit, "_finit");
#undef UPG_FIND
        return true;
    }
};

class ModuleTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        // The module's version file; SUBVER B07 is what GetSubVersionOfPlugin is later expected to
        // hand back.
        WriteHostFile(m_root / "bd0/UpgPlugin.out.inf", "VER=4.2.1\nSUBVER=B07\n");
        host::clearSyslog();
        spawn_hook::ClearSpawned();
    }
    void TearDown() override {
        /* A step task still running in the module must end before the module goes. */
        EXPECT_TRUE(spawn_hook::WaitSpawnedEnded());
        if (m_module.handle != nullptr) {
            dlclose(m_module.handle);
        }
        FrameTest::TearDown();
    }

    /* Every forwarding entry answers its default and empties its strings. */
    void ExpectDefaults() {
        // With no plugin, counts and versions answer 0, while the number of infos and the three
        // status calls answer -1.
        EXPECT_EQ(0, m_module.GetVersionOfInterface());
        EXPECT_EQ(0, m_module.GetVersionOfPlugin());
        EXPECT_EQ(0, m_module.GetUpgradeType());
        EXPECT_EQ(-1, m_module.GetNumberOfInfos());
        EXPECT_EQ(0, m_module.GetSizeOfData());
        EXPECT_EQ(0, m_module.GetOldSizeOfData());
        EXPECT_EQ(-1, m_module.ShowStatus());
        EXPECT_EQ(-1, m_module.CancelCurrentAction());
        EXPECT_EQ(-1, m_module.EndOfExternalTreatment());
        // These three return nothing; they are called to show they return without a plugin.
        m_module.SetIndexOfInfos(3);
        m_module.ResetElementsToUpgrade();
        m_module.PushElements("040", 12, "1.2");

        // Preloaded with "stale", so an entry that left the string alone would fail the emptiness
        // check.
        CMMString l_text("stale");
        m_module.GetSubVersionOfPlugin(l_text);
        EXPECT_TRUE(l_text.IsEmpty());
        l_text = "stale";
        EXPECT_EQ(-1, m_module.GetUpgradeName(l_text));
        EXPECT_TRUE(l_text.IsEmpty());
        // The three getters share one signature, so they are driven from a single list.
        for (auto l_getter :
             {m_module.GetIdentifier, m_module.GetVersionOfData, m_module.GetOldVersionOfData}) {
            l_text = "stale";
            l_getter(l_text);
            EXPECT_TRUE(l_text.IsEmpty());
        }
        ExpectNullLaunchesRefused();
    }

    void ExpectNullLaunchesRefused() {
        // The count of spawned tasks is compared before and after, showing that no null launch
        // spawned a task.
        uint64_t l_spawned = platform::tasksSpawned();
        EXPECT_EQ(-1, m_module.LaunchCheckCompatibility(nullptr));
        EXPECT_EQ(-1, m_module.LaunchCheckMedia(nullptr));
        EXPECT_EQ(-1, m_module.LaunchUpgrade(nullptr));
        EXPECT_EQ(-1, m_module.LaunchEndOfUpgrade(nullptr));
        EXPECT_EQ(l_spawned, platform::tasksSpawned());
    }

    /* Gives the plugin countries and a type, so that no answer is a default. */
    static void FillCountries(C_MAP_UPG_PLUGIN& p_plugin) {
        // LIST_COUNTRY makes GetUpgradeType differ from the default 0.
        p_plugin.m_plugin_type = LIST_COUNTRY;
        for (const Country& l_country : k_countries) {
            t_plugin_cid_element l_element;
            l_element.s_name = l_country.name;
            l_element.s_cid = l_country.cid;
            l_element.s_version = l_country.version;
            l_element.s_release = l_country.release;
            l_element.s_old_version = l_country.old_version;
            l_element.s_old_release = l_country.old_release;
            l_element.ll_size = l_country.size;
            l_element.ll_old_size = l_country.old_size;
            p_plugin.m_cid_list.Add(l_element);
        }
        // The media count is set to the list's 3 entries, the value GetNumberOfInfos is expected
        // to answer.
        p_plugin.SetNumberOfCidOnMedia(p_plugin.GetNumberOfCIDIntoTheList());
    }

    /* Lines of the system log that name the operation, as the plugin logs it. */
    static size_t PluginLines(const char* p_operation) {
        // Only lines tagged by the plugin class count, so the entries' own lines do not.
        size_t l_count = 0;
        for (const std::string& l_line : host::syslogLines()) {
            if (l_line.find("(C_MAP_UPG_PLUGIN)") != std::string::npos &&
                l_line.find(p_operation) != std::string::npos) {
                l_count++;
            }
        }
        return l_count;
    }

    /* Every forwarding entry reaches its own operation, with its arguments, and hands
     * back the plugin's answer, which differs from the entry's default. */
    void ExpectForwarded(C_MAP_UPG_PLUGIN& p_plugin) {
        FillCountries(p_plugin);
        // Answers of the plugin, each different from the 0 the entry gives without one.
        EXPECT_EQ(6, m_module.GetVersionOfInterface());
        EXPECT_EQ(100, m_module.GetVersionOfPlugin());
        EXPECT_EQ(LIST_COUNTRY, m_module.GetUpgradeType());
        EXPECT_EQ(3, m_module.GetNumberOfInfos());
        CMMString l_text("stale");
        m_module.GetSubVersionOfPlugin(l_text);
        EXPECT_STREQ("B07", l_text.GetBuffer());

        /* Two answers of 0 and one that the plugin may give as -1: told apart by their logs. */
        host::clearSyslog();
        // EndOfExternalTreatment and ShowStatus both answer 0: no ShowStatus or Cancel lines after
        // the first show that it ran neither; the two ShowStatus lines after the second show that
        // it reached ShowStatus.
        EXPECT_EQ(0, m_module.EndOfExternalTreatment());
        EXPECT_EQ(0u, PluginLines("ShowStatus") + PluginLines("CancelCurrentAction"));
        EXPECT_EQ(0, m_module.ShowStatus());
        EXPECT_EQ(2u, PluginLines("ShowStatus"));
        // Cancel may answer -1, the same as the default, so its log line proves that it was
        // forwarded, and the direct call below that the answer was passed on.
        int l_cancel = m_module.CancelCurrentAction();
        EXPECT_LE(1u, PluginLines("CancelCurrentAction"));
        EXPECT_EQ(2u, PluginLines("ShowStatus"));
        host::clearSyslog();
        EXPECT_EQ(p_plugin.CancelCurrentAction(), l_cancel);

        /* Each index chosen, in an order that is not the list's. */
        for (int l_index : {2, 0, 1}) {
            SCOPED_TRACE("index " + std::to_string(l_index));
            const Country& l_country = k_countries[l_index];
            m_module.SetIndexOfInfos(l_index);
            // The index is stored in the plugin itself.
            EXPECT_EQ(l_index, p_plugin.m_index_of_infos);
            l_text = "stale";
            EXPECT_EQ(0, m_module.GetUpgradeName(l_text));
            EXPECT_STREQ(l_country.name, l_text.GetBuffer());
            l_text = "stale";
            m_module.GetIdentifier(l_text);
            EXPECT_STREQ(l_country.cid, l_text.GetBuffer());
            l_text = "stale";
            m_module.GetVersionOfData(l_text);
            // For index 2, ITALIA, this is "9.5", and the old version below is "4.6".
            EXPECT_EQ(std::string(l_country.version) + "." + l_country.release, l_text.GetBuffer());
            l_text = "stale";
            m_module.GetOldVersionOfData(l_text);
            EXPECT_EQ(std::string(l_country.old_version) + "." + l_country.old_release,
                      l_text.GetBuffer());
            EXPECT_EQ(l_country.size, m_module.GetSizeOfData());
            EXPECT_EQ(l_country.old_size, m_module.GetOldSizeOfData());
        }

        /* The selection: each argument arrives in its place. */
        m_module.PushElements("TURKEY", 5100, "024");
        m_module.PushElements("ITALIA", 6200, "052");
        ASSERT_EQ(2, p_plugin.GetNumberOfCountriesToUpgrade());
        const t_plugin_cid_element& l_pushed = *p_plugin.m_countries_to_upgrade.GetPtr(0);
        EXPECT_STREQ("TURKEY", l_pushed.s_name.GetBuffer());
        EXPECT_STREQ("024", l_pushed.s_cid.GetBuffer());
        EXPECT_EQ(5100, l_pushed.ll_size);
        EXPECT_STREQ("052", p_plugin.m_countries_to_upgrade.GetPtr(1)->s_cid.GetBuffer());
        // Elements pushed by cid are marked selected in the list; FRANCE at index 0 was not
        // pushed.
        EXPECT_FALSE(p_plugin.GetCIDElement(0)->b_selected);
        EXPECT_TRUE(p_plugin.GetCIDElement(1)->b_selected);
        EXPECT_TRUE(p_plugin.GetCIDElement(2)->b_selected);

        // A reset empties the selection and clears every mark.
        m_module.ResetElementsToUpgrade();
        EXPECT_EQ(0, p_plugin.GetNumberOfCountriesToUpgrade());
        for (int l_index = 0; l_index < 3; l_index++) {
            EXPECT_FALSE(p_plugin.GetCIDElement(l_index)->b_selected) << l_index;
        }
    }

    Module m_module;
};

TEST_F(ModuleTest, ExportsEveryEntryPointByItsPlainName) {
    ASSERT_TRUE(m_module.Load()) << dlerror();
    for (const char* l_name : k_entry_points) {
        SCOPED_TRACE(l_name);
        // dladdr must place each address in this module under the same name, so it is exported by
        // its own plain name and not resolved from another library.
        void* l_address = dlsym(m_module.handle, l_name);
        ASSERT_NE(nullptr, l_address);
        Dl_info l_info;
        ASSERT_NE(0, dladdr(l_address, &l_info));
        EXPECT_STREQ(UPGPLUGIN_MODULE_PATH, l_info.dli_fname);
        EXPECT_STREQ(l_name, l_info.dli_sname);
    }
}

/* Defined functions and objects of the module's dynamic symbol table, by name. */
std::set<std::string> ExportedNames(const char* p_path) {
    // The whole file is read in memory; only a 64-bit ELF file is walked.
    std::ifstream l_in(p_path, std::ios::binary);
    std::string l_file((std::istreambuf_iterator<char>(l_in)), std::istreambuf_iterator<char>());
    std::set<std::string> l_names;
    if (l_file.size() < sizeof(Elf64_Ehdr) || l_file.compare(0, SELFMAG, ELFMAG) != 0 ||
        l_file[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << "not a 64-bit ELF file: " << p_path;
        return l_names;
    }
    const char* l_base = l_file.data();
    const Elf64_Ehdr* l_header = reinterpret_cast<const Elf64_Ehdr*>(l_base);
    const Elf64_Shdr* l_sections = reinterpret_cast<const Elf64_Shdr*>(l_base + l_header->e_shoff);
    // Each dynamic symbol table links through sh_link to its string table.
    for (int l_i = 0; l_i < l_header->e_shnum; l_i++) {
        if (l_sections[l_i].sh_type != SHT_DYNSYM) {
            continue;
        }
        const Elf64_Shdr& l_strings = l_sections[l_sections[l_i].sh_link];
        const Elf64_Sym* l_symbols =
            reinterpret_cast<const Elf64_Sym*>(l_base + l_sections[l_i].sh_offset);
        size_t l_count = l_sections[l_i].sh_size / sizeof(Elf64_Sym);
        for (size_t l_s = 0; l_s < l_count; l_s++) {
            const Elf64_Sym& l_symbol = l_symbols[l_s];
            int l_type = ELF64_ST_TYPE(l_symbol.st_info);
            // Undefined symbols are imports, and only functions and objects count as exports.
            if (l_symbol.st_shndx == SHN_UNDEF || (l_type != STT_FUNC && l_type != STT_OBJECT)) {
                continue;
            }
            // st_name is an offset into the linked string table.
            l_names.insert(l_base + l_strings.sh_offset + l_symbol.st_name);
        }
    }
    return l_names;
}

TEST_F(ModuleTest, ExportsNoOtherPlainName) {
    std::set<std::string> l_expected(std::begin(k_entry_points), std::end(k_entry_points));
    // Untar is the one plain name allowed besides the entry points.
    l_expected.insert("Untar");
    std::set<std::string> l_plain;
    for (const std::string& l_name : ExportedNames(UPGPLUGIN_MODULE_PATH)) {
        /* C++ names are mangled; "__" names belong to the compiler's runtime. */
        if (l_name.compare(0, 2, "_Z") != 0 && l_name.compare(0, 2, "__") != 0) {
            l_plain.insert(l_name);
        }
    }
    EXPECT_EQ(l_expected, l_plain);
}

TEST_F(ModuleTest, HooksRunOnceWhoeverCallsThem) {
    ASSERT_TRUE(m_module.Load()) << dlerror();
    // dlopen runs _init once; calling Init by hand logs no second line.
    EXPECT_EQ(1u, SyslogCount("============> Upgrade carto : _init"));
    m_module.Init();
    EXPECT_EQ(1u, SyslogCount("============> Upgrade carto : _init"));

    ASSERT_NE(nullptr, m_module.GetInstance(CMMString("/bd0/")));
    // The manager's _finit destroys the plugin made just before.
    m_module.Finit();
    EXPECT_EQ(1u, SyslogCount("============> Upgrade carto : _finit"));
    EXPECT_EQ(1u, SyslogCount("(C_MAP_UPG_PLUGIN) << Destructor + >>"));

    /* A plugin made after the manager's own _finit still goes with the module. */
    ASSERT_NE(nullptr, m_module.GetInstance(CMMString("/bd0/")));
    ASSERT_EQ(0, dlclose(m_module.handle));
    m_module.handle = nullptr;
    EXPECT_EQ(1u, SyslogCount("============> Upgrade carto : _finit"));
    EXPECT_EQ(2u, SyslogCount("(C_MAP_UPG_PLUGIN) << Destructor + >>"));

    /* Loaded again, the hooks run again. */
    ASSERT_TRUE(m_module.Load()) << dlerror();
    EXPECT_EQ(2u, SyslogCount("============> Upgrade carto : _init"));
    ASSERT_EQ(0, dlclose(m_module.handle));
    m_module.handle = nullptr;
    EXPECT_EQ(2u, SyslogCount("============> Upgrade carto : _finit"));
}

TEST_F(ModuleTest, EntryPointsBeforeWithAndAfterThePlugin) {
    ASSERT_TRUE(m_module.Load()) << dlerror();
    {
        SCOPED_TRACE("before upgplugin_GetInstance");
        ExpectDefaults();
    }

    // The first GetInstance fixes the root path; a later call with another path returns the same
    // plugin with the root unchanged.
    C_UPG_PLUGIN_Interface* l_plugin = m_module.GetInstance(CMMString("/bd0/"));
    ASSERT_NE(nullptr, l_plugin);
    EXPECT_EQ(l_plugin, m_module.GetInstance(CMMString("/other/")));
    EXPECT_STREQ("/bd0/", l_plugin->m_upgrade_root_path.GetBuffer());
    {
        SCOPED_TRACE("with a plugin");
        ExpectForwarded(*static_cast<C_MAP_UPG_PLUGIN*>(l_plugin));
        ExpectNullLaunchesRefused();
    }

    // After _finit the entries fall back to their defaults, and a new GetInstance brings the
    // plugin's answers back.
    m_module.Finit();
    {
        SCOPED_TRACE("after _finit");
        ExpectDefaults();
    }
    ASSERT_NE(nullptr, m_module.GetInstance(CMMString("/bd0/")));
    EXPECT_EQ(6, m_module.GetVersionOfInterface());
}

TEST_F(ModuleTest, UnloadWaitsForAStepTaskThatStillRuns) {
    ASSERT_TRUE(m_module.Load()) << dlerror();
    C_UPG_PLUGIN_Interface* l_plugin = m_module.GetInstance(CMMString("/bd0/"));
    ASSERT_NE(nullptr, l_plugin);
    StateReadHold& l_hold = Hold();
    {
        std::lock_guard<std::mutex> l_lock(l_hold.mutex);
        l_hold.held = false;
        l_hold.released = false;
        l_hold.armed = true;
    }
    ASSERT_EQ(0, m_module.LaunchCheckCompatibility(l_plugin));
    {
        std::unique_lock<std::mutex> l_lock(l_hold.mutex);
        // Waits up to five seconds for the task to reach the held read.
        ASSERT_TRUE(
            l_hold.changed.wait_for(l_lock, std::chrono::seconds(5), [&] { return l_hold.held; }));
    }
    /* The step body has returned: only the task itself says that the plugin is in use. */
    EXPECT_EQ(0, TaskId(*l_plugin));

    /* The manager unloads from its own task as soon as it is asked. */
    std::thread l_manager([&] { m_module.Finit(); });
    // The result is kept and checked only after release, so a failed wait does not leave the task
    // held and the join blocked.
    bool l_waiting = WaitUntil([&] { return ConsoleContains("WaitForStepTaskEnd : task"); });
    // Destructor lines counted before release must stay at zero.
    size_t l_destroyed_early = SyslogCount("(C_MAP_UPG_PLUGIN) << Destructor + >>");
    {
        std::lock_guard<std::mutex> l_lock(l_hold.mutex);
        l_hold.released = true;
        l_hold.changed.notify_all();
    }
    // Joined only after release, when the task can end and the unload can finish.
    l_manager.join();
    EXPECT_TRUE(l_waiting);
    EXPECT_EQ(0u, l_destroyed_early) << "the plugin was freed under its step task";
    EXPECT_TRUE(spawn_hook::WaitSpawnedEnded());
    EXPECT_EQ(1u, SyslogCount("(C_MAP_UPG_PLUGIN) << Destructor + >>"));
    // The unload must neither skip the plugin nor report it left alive.
    EXPECT_EQ(0u, SyslogCount("plugin not destroyed"));

    /* A plugin whose last step task has ended goes at once. */
    l_plugin = m_module.GetInstance(CMMString("/bd0/"));
    ASSERT_NE(nullptr, l_plugin);
    ClearConsole();
    ASSERT_EQ(0, m_module.LaunchCheckCompatibility(l_plugin));
    ASSERT_TRUE(spawn_hook::WaitSpawnedEnded());
    m_module.Finit();
    EXPECT_EQ(2u, SyslogCount("(C_MAP_UPG_PLUGIN) << Destructor + >>"));
    EXPECT_FALSE(ConsoleContains("WaitForStepTaskEnd : task"));
}

TEST_F(ModuleTest, LaunchEntriesDriveThePluginTheyAreGiven) {
    ASSERT_TRUE(m_module.Load()) << dlerror();
    C_UPG_PLUGIN_Interface* l_plugin = m_module.GetInstance(CMMString("/bd0/"));
    ASSERT_NE(nullptr, l_plugin);
    /* The launches must use the plugin they are given, not the singleton. */
    auto l_singleton = m_module.Get<C_MAP_UPG_PLUGIN*>("_ZN16C_MAP_UPG_PLUGIN11m_pInstanceE");
    ASSERT_NE(nullptr, l_singleton);
    ASSERT_EQ(l_plugin, *l_singleton);
    *l_singleton = nullptr;
    // Recorded calls are cleared so the count at the end covers only these four steps.
    host::clearCalls();
    using Launch = int (*)(C_UPG_PLUGIN_Interface*);
    const struct {
        Launch launch;
        const char* entry; /* the step task's entry, by its name in the module */
    } l_steps[] = {
        {m_module.LaunchCheckCompatibility,
         "_ZN22C_UPG_PLUGIN_Interface28StaticCheckCompatibilityTaskEPS_"},
        {m_module.LaunchCheckMedia, "_ZN22C_UPG_PLUGIN_Interface20StaticCheckMediaTaskEPS_"},
        {m_module.LaunchUpgrade, "_ZN22C_UPG_PLUGIN_Interface17StaticUpgradeTaskEPS_"},
        {m_module.LaunchEndOfUpgrade, "_ZN22C_UPG_PLUGIN_Interface22StaticEndOfUpgradeTaskEPS_"},
    };
    for (const auto& l_step : l_steps) {
        SCOPED_TRACE(l_step.entry);
        spawn_hook::ClearSpawned();
        ASSERT_EQ(0, l_step.launch(l_plugin));
        std::vector<spawn_hook::SpawnedTask> l_tasks = spawn_hook::SpawnedTasks();
        ASSERT_EQ(1u, l_tasks.size());
        // The spawned entry must be the step's static task function in this module, given the
        // plugin as its argument.
        EXPECT_EQ(dlsym(m_module.handle, l_step.entry), reinterpret_cast<void*>(l_tasks[0].entry));
        EXPECT_EQ(reinterpret_cast<_Vx_usr_arg_t>(l_plugin), l_tasks[0].argument);
        /* The whole task, notifications included, before the next step. */
        ASSERT_TRUE(spawn_hook::WaitSpawnedEnded());
        EXPECT_EQ(0, TaskId(*l_plugin));
    }
    *l_singleton = static_cast<C_MAP_UPG_PLUGIN*>(l_plugin);
    /* Only the upgrade step notifies when nothing went wrong. */
    EXPECT_EQ(1u, host::countOf(host::Op::EndOfUpgrade));
}

}  // namespace
}  // namespace frame_test
