/*
 * Cartography tree: what the upgrade medium holds, as told by its
 * descriptor files (DESCRI.DAT), and the lookups built on them.
 *
 * Results: 0 / -1 unless a comment says otherwise; yes/no helpers 1 / 0.
 * Nothing here waits, except for the plugin's log lock when it logs.
 */
#ifndef CARTOTREE_C_MAP_UPG_CARTOTREE_H
#define CARTOTREE_C_MAP_UPG_CARTOTREE_H

#include <CMMArray.h>
#include <host/CMMString.h>
#include <platform/kernel.h>
#include <untgz_entry_rule.h>

class C_BCM_UPGRADE;

/* Kind of medium, from the name of the version file it carries. */
enum t_upg_plugin_type : int {
    NONE = 0,
    MODULE_COUNTRY = 0x10001, /* CD_VER.NAV */
    LIST_COUNTRY = 0x20001,   /* DVD_VER.NAV */
};

/* One line of a descriptor file. */
struct t_upg_descri_dat_elt {
    CMMString m_kind;
    CMMString m_column1;
    CMMString m_relative_path;
    CMMString m_column3;
    CMMString m_column4;
};

/* Path mode and log channel of the tree. */
enum PERIMETER : int {
    PERIMETER_0 = 0,
    PERIMETER_1 = 1,
    PERIMETER_2 = 2,
    PERIMETER_3 = 3,
};

/* Side file of a country folder that a lookup wants. */
enum UPG_VALID : int {
    UPG_MAP_CD_VER_NAV_FILE = 1,
    UPG_MAP_GRUPPO_INF_FILE = 2,
};

class C_MAP_UPG_CARTOTREE {
  public:
    /* One country of the medium as offered to the host. */
    struct t_plugin_cid_element {
        CMMString s_name;
        CMMString s_cid;
        long long ll_size = 0;
        CMMString s_quarter;
        CMMString s_year;
        CMMString s_version;
        CMMString s_release;
        CMMString s_old_version;
        CMMString s_old_release;
        long long ll_old_size = 0;
        bool b_selected = false;
    };

    C_MAP_UPG_CARTOTREE(PERIMETER p_perimeter, const CMMString& p_root, CMMString& p_carto);
    explicit C_MAP_UPG_CARTOTREE(PERIMETER p_perimeter);
    virtual ~C_MAP_UPG_CARTOTREE();

    /* ---- Accessors ------------------------------------------------------- */
    void XtractCartoDrive();
    CMMString GetMediaCartoDrive() { return m_media_carto_drive; }
    const CMMString& GetMediaCartoDrive() const { return m_media_carto_drive; }
    CMMString GetProductCartoPath() const { return m_product_carto_path; }
    void SetProductCartoPath(const CMMString& p_path) { m_product_carto_path = p_path; }
    void SetMediaCartoDrive(const CMMString& p_drive) { m_media_carto_drive = p_drive; }
    CMMString GetMapPlgin_DVD_CurrVersNavi() const { return m_map_plgin_DVD_CurrVersNavi; }
    void SetMapPlgin_DVD_CurrVersNavi(const CMMString& p_path) {
        m_map_plgin_DVD_CurrVersNavi = p_path;
    }
    CMMString GetMapPlginDVDorCDfilePath() { return m_map_plgin_DVD_or_CD; }
    bool GetIsDbDwnlNew() const { return m_is_db_dwnl_new; }
    void SetIsDbDwnlNew(bool p_new) { m_is_db_dwnl_new = p_new; }
    bool GetIsGruppoNew() const { return m_is_gruppo_new; }
    void SetIsGruppoNew(bool p_new) { m_is_gruppo_new = p_new; }

    /* ---- File and path helpers ------------------------------------------- */
    void BuildUpgFilePath(CMMString& p_relative, CMMString& p_file_path);
    /* 1 / 0. */
    int IsExistFile(const CMMString& p_path);
    int CheckIfDirectoryExist(CMMString p_dir);
    /* 0 / -1; -1 when the path has no "/", with the name untouched. */
    int XtractFile(CMMString p_path, CMMString& p_name);

    /* ---- Descriptors ----------------------------------------------------- */
    /* 0 / -1. -1 also when the read stops before the end of the file (medium pulled out,
     * I/O error): the lines read so far are left in p_lines but are not the descriptor. */
    int LoadDescriDataInMemory(const char* p_path, CMMArray<CMMString>& p_lines);
    /* 0 / -1 (-1 only for a null element). */
    int GetUniqueDescriDatInfo(CMMString& p_line, t_upg_descri_dat_elt* p_elt);
    int UpdateFileNameIfNeeded(char* p_text, int p_length);
    int ConvertDataIntoDescriDatEltList(CMMArray<CMMString> p_lines,
                                        CMMArray<t_upg_descri_dat_elt>& p_out);
    void FreeDescriDatData(CMMArray<CMMString>& p_lines);
    void BuildMainDescriDatFilePath(CMMString& p_out, const char* p_name, int p_length);
    int SaveMainDescriDatIntoSpecifiedList(CMMArray<CMMString>& p_lines);
    /* 1 / 0: does the path's file name begin with p_name? */
    int GetUpgDescriRelativeFile(CMMString& p_relative, const char* p_name, int p_length);
    /* 0 with *p_index set, -1 with *p_index untouched. */
    int CheckUpgDescriRelativeFile(CMMArray<t_upg_descri_dat_elt>& p_list, const char* p_name,
                                   int p_length, int* p_index);
    /* 0 with *p_index set, -1 with *p_index untouched: the element whose file name is p_name
     * itself, in any case (a country's archive, never a longer name that begins with it). */
    int FindUpgDescriArchive(CMMArray<t_upg_descri_dat_elt>& p_list, const char* p_name,
                             int* p_index);
    /* Value: the type; NONE when the main descriptor or the version file cannot be read. */
    t_upg_plugin_type GetUpgradeType(const char* p_name, int p_length, const CMMString& p_unused);
    int SetUpgType(CMMString& p_path, t_upg_plugin_type* p_type);
    int GetUpgDVDorCDValidFileIfFound(t_upg_descri_dat_elt* p_unused);

    /* ---- Country file lists ---------------------------------------------- */
    /* Fills p_list with the descriptor of the folder that lists the archive p_file itself (any
     * case; a longer name that begins with it does not count) and whose archive exists. */
    int GetCountryListFiles(CMMArray<t_upg_descri_dat_elt>& p_list, CMMString p_file);
    /* 1 / 0. */
    int HasBinXtension(CMMString p_name);
    int XtractPath(CMMString& p_out, CMMString p_path, const char* p_marker);

    /* ---- Lookups and group validity -------------------------------------- */
    int GetUpgValidFileIfFound(CMMArray<t_upg_descri_dat_elt>& p_list, int* p_index,
                               UPG_VALID p_kind);
    int CheckGruppoValidityFile(CMMString p_cid, CMMArray<t_upg_descri_dat_elt> p_list);
    int FindCIDinPath(CMMString p_file_name, CMMString p_cid, bool& p_found);
    int GetUpgDVD_CurrVersNaviAbsolutePath();
    int CheckAndGetGruppoAbsoluteSeekingPath(const char* p_name, CMMString& p_path);
    int CheckAndGetDbDwnlAbsoluteSeekingPath(const char* p_name, CMMString& p_path);
    /* p_path: the existing archive p_file itself, found as by GetCountryListFiles. */
    int CheckCIDFileinList(t_upg_plugin_type p_type, C_BCM_UPGRADE* p_bcm, CMMString p_file,
                           CMMString& p_path);

    /* ---- Media scan (step 1) ---------------------------------------------- */
    /* Hands every country folder of the medium to the plugin's list; always 0.
     * p_type is not used. */
    int BuildCIDInfoList(t_upg_plugin_type p_type, C_BCM_UPGRADE* p_bcm);

    /* ---- Upgrade execution: country strategies, copies, card version file ---- */
    /* Installs one country at its position: 0, -1, or a step's non-zero result. Waits without
       limit for the previous country's monitor, which it tells to end first. */
    int UpgradeCountry(t_plugin_cid_element* p_cid2install, int p_position, CMMString p_dev);
    int UPG_WhenSufficientMemorySpace(int p_result, CMMString& p_dev, CMMString& p_name,
                                      CMMString& p_cid, CMMString& p_quarter, CMMString& p_year);
    int UPG_WhenUnsufficientMemorySpace(int p_result, CMMString& p_dev, CMMString& p_name,
                                        CMMString& p_cid, CMMString& p_quarter, CMMString& p_year);
    /* 1 / 0: can the low-space order, which deletes the old country first, hold the new one?
     * 0 logs the free space and both sizes. */
    int LowSpaceOrderFits(const t_plugin_cid_element& p_cid2install, long long p_free,
                          const CMMString& p_dev);
    /* Deletes "OLD_" + cid, then puts "TEMP_" + cid in its place (synced first): 0 or -1. */
    int DeleteCountryAndRenameTmpFolder(const CMMString& p_dev, const CMMString& p_cid);
    int Delete_OLDCountryFolder(CMMString p_dev, CMMString p_cid, CMMString& p_country_path);
    int LaunchInstallTaskOfProgression4GUI(int p_new_mb, int p_old_mb);
    /* Builds "MAPPE/TEMP_" + cid from the medium: 0, -1 or the lookup's result. */
    int CopyCountry(CMMString& p_cid, CMMString& p_name, CMMString& p_year, CMMString& p_quarter);
    int CopyComonfiles(CMMString p_dev, CMMString p_name);
    /* Up to 10 attempts, stopped by a cancel or a removal of the medium. */
    int XtendedCopyBlkWithTriesIfError(const char* p_source, const char* p_destination);
    /* The rule (see untgz_entry_rule.h) holds for every attempt. */
    int UncompressWithTriesIfError(const CMMString& p_source, const CMMString& p_destination,
                                   t_untgz_entry_rule p_rule = UNTGZ_ENTRY_ANY,
                                   const char* p_rule_folder = nullptr);
    /* Copies p_source over p_destination without ever showing a cut file under that name:
     * written as p_destination + ".TMP", synced, then the old file removed (and first its
     * side file p_destination + ".inf" when p_side_file_follows) and the copy renamed into
     * place; on a card without room for both copies, the old file (and side file) goes
     * before the copy is written. 0 or -1; a failure leaves the old file, or the file
     * without its side file. Waits as XtendedCopyBlkWithTriesIfError does. */
    int ReplaceFileWithTriesIfError(const char* p_source, const char* p_destination,
                                    bool p_side_file_follows);
    /* Removes the ".TMP" copy of p_destination that an interrupted replacement left. */
    int DropTemporaryCopy(const CMMString& p_destination);
    /* The tag rules of the common-files copy for a plain file bound for p_destination: 1 / 0. */
    int ComonfileIsCopied(const t_upg_descri_dat_elt& p_elt, const CMMString& p_destination);
    /* 1 when an element after p_index of the main descriptor is the side file of p_file
     * (its name + ".inf", any case) and is copied too; 0 otherwise. */
    int ComonfileSideListedAfter(int p_index, const CMMString& p_file,
                                 const CMMString& p_destination);
    /* Writes the card's and the temporary folder's "CD_VER.NAV": 0 or -1. */
    int UpdateCdVerNavFile(CMMString p_dest, CMMString p_name, CMMString p_cid);
    /* Writes every buffered byte of the card volume to the card: 0 or -1. */
    int SyncCardVolume(const CMMString& p_dev);

    /* ---- Logging ----------------------------------------------------------- */
    /* Arguments are pointer-sized: they carry numbers and strings alike. Logs through the
     * plugin's step log when there is a plugin, so it may wait for the log lock. */
    void LogCartoTree(const char* p_format, _Vx_usr_arg_t p_a1 = 0, _Vx_usr_arg_t p_a2 = 0,
                      _Vx_usr_arg_t p_a3 = 0, _Vx_usr_arg_t p_a4 = 0, _Vx_usr_arg_t p_a5 = 0,
                      _Vx_usr_arg_t p_a6 = 0);

    /* ---- Members ----------------------------------------------------------- */
    PERIMETER m_perimeter;
    CMMString m_media_carto_drive;
    CMMString m_product_carto_path;
    CMMString m_media_root_path;
    CMMString m_map_plgin_DVD_or_CD;
    CMMString m_map_plgin_DVD_CurrVersNavi;
    t_upg_plugin_type m_upgrade_type;
    CMMArray<t_upg_descri_dat_elt> m_db_dwnl_list;
    CMMArray<t_upg_descri_dat_elt> m_gruppo_root_list;
    CMMArray<t_upg_descri_dat_elt> m_icon_brands_list;
    CMMArray<t_upg_descri_dat_elt> m_main_descri_list;
    bool m_comonfiles_copied;
    bool m_is_db_dwnl_new;
    bool m_is_gruppo_new;

  private:
    C_MAP_UPG_CARTOTREE(const C_MAP_UPG_CARTOTREE&) = delete;
    C_MAP_UPG_CARTOTREE& operator=(const C_MAP_UPG_CARTOTREE&) = delete;
};

#endif /* CARTOTREE_C_MAP_UPG_CARTOTREE_H */
