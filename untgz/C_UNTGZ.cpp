#include "C_UNTGZ.h"

#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <mutex>
#include <new>

#include <platform/fileio.h>

#define UNTGZ_VERSION "KOVA_PLUS_1.06"
#define UNTGZ_TASK_NAME "TarWrtTask"
#define UNTGZ_TASK_PRIORITY 155
#define UNTGZ_TASK_STACK 20000
#define UNTGZ_END_WAIT_TRIES 50
#define UNTGZ_END_WAIT_TICKS 50
/* Yields granted to a writer that only has to return before whole ticks. */
#define UNTGZ_END_YIELDS 1000
#define UNTGZ_TARGET_SIZE (UNTGZ_NAME_SIZE + UNTGZ_ENTRY_SIZE)

C_UNTGZ* C_UNTGZ::m_pInstance = nullptr;
void (*C_UNTGZ::m_block_hook)(int p_loop) = nullptr;

namespace {

/* Every line starts with the tick count. */
void UntgzLog(const char* p_fmt, _Vx_usr_arg_t p_a = 0, _Vx_usr_arg_t p_b = 0,
              _Vx_usr_arg_t p_c = 0, _Vx_usr_arg_t p_d = 0, _Vx_usr_arg_t p_e = 0) {
    logMsg(p_fmt, (_Vx_usr_arg_t)tickGet(), p_a, p_b, p_c, p_d, p_e);
}

/* Octal digits accumulate; every other character is skipped. */
unsigned long long ParseOctal(const char* p_field, int p_length) {
    unsigned long long l_value = 0;
    for (int l_i = 0; l_i < p_length; ++l_i) {
        if (p_field[l_i] >= '0' && p_field[l_i] <= '7') {
            l_value = (l_value << 3) + (unsigned long long)(p_field[l_i] - '0');
        }
    }
    return l_value;
}

/* A size field that IsSizeField accepted: octal digits accumulate and every
   other character is skipped, or, when the first byte has its high bit set,
   GNU's base-256 form for sizes that octal cannot hold (too large a value
   reads as the largest). */
unsigned long long ParseSize(const char* p_field, int p_length) {
    unsigned char l_first = (unsigned char)p_field[0];
    if ((l_first & 0x80) == 0) {
        return ParseOctal(p_field, p_length);
    }
    unsigned long long l_value = l_first & 0x3F;
    for (int l_i = 1; l_i < p_length; ++l_i) {
        if (l_value > (~0ULL >> 8)) {
            return ~0ULL;
        }
        l_value = (l_value << 8) | (unsigned char)p_field[l_i];
    }
    return l_value;
}

/* A size field begins with a digit or a space (octal), or with a byte of
   GNU's positive base-256 form (a negative size is no size); that form is an
   extension of the ustar formats, so a header without their magic is judged
   as noise. */
int IsSizeField(const tar_t* p_header) {
    char l_c = p_header->size[0];
    if ((l_c >= '0' && l_c <= '9') || l_c == ' ') {
        return 1;
    }
    return (((unsigned char)l_c & 0xC0) == 0x80 && memcmp(p_header->magic, "ustar", 5) == 0) ? 1
                                                                                             : 0;
}

/* The first component of a normalised name that is not ".", and its length. */
const char* FirstComponent(const char* p_name, size_t* p_length) {
    for (;;) {
        const char* l_end = strchr(p_name, '/');
        size_t l_len = (l_end != nullptr) ? (size_t)(l_end - p_name) : strlen(p_name);
        if (l_len == 1 && p_name[0] == '.' && l_end != nullptr) {
            p_name = l_end + 1;
            continue;
        }
        *p_length = l_len;
        return p_name;
    }
}

/* 1 if p_name (p_length characters) names a country folder or a work folder
   of the cartography: three digits, or "TEMP_..." or "OLD_..." in any case
   (the card folds case). */
int IsCartographyFolderName(const char* p_name, size_t p_length) {
    if (p_length == 3 && p_name[0] >= '0' && p_name[0] <= '9' && p_name[1] >= '0' &&
        p_name[1] <= '9' && p_name[2] >= '0' && p_name[2] <= '9') {
        return 1;
    }
    if (p_length >= 5 && strncasecmp(p_name, "TEMP_", 5) == 0) {
        return 1;
    }
    return (p_length >= 4 && strncasecmp(p_name, "OLD_", 4) == 0) ? 1 : 0;
}

/* Backslashes become slashes, runs of slashes one, and a leading slash is
   dropped unless p_keep_root. */
void NormalisePath(char* p_path, int p_keep_root) {
    char* l_out = p_path;
    for (const char* l_in = p_path; *l_in != 0; ++l_in) {
        char l_c = (*l_in == '\\') ? '/' : *l_in;
        if (l_c == '/' && l_out > p_path && l_out[-1] == '/') {
            continue;
        }
        *l_out++ = l_c;
    }
    *l_out = 0;
    if (!p_keep_root && p_path[0] == '/') {
        memmove(p_path, p_path + 1, strlen(p_path + 1) + 1);
    }
}

/* 1 if a component of the normalised path is "..". */
int HasParentStep(const char* p_path) {
    const char* l_start = p_path;
    for (;;) {
        const char* l_end = strchr(l_start, '/');
        size_t l_len = (l_end != nullptr) ? (size_t)(l_end - l_start) : strlen(l_start);
        if (l_len == 2 && l_start[0] == '.' && l_start[1] == '.') {
            return 1;
        }
        if (l_end == nullptr) {
            return 0;
        }
        l_start = l_end + 1;
    }
}

/* Creates every folder along p_path (the text before each "/"), failures ignored. */
void MakeParents(const char* p_path) {
    char l_dir[UNTGZ_TARGET_SIZE];
    size_t l_len = strlen(p_path);
    if (l_len >= sizeof(l_dir)) {
        return;
    }
    for (size_t l_i = 1; l_i < l_len; ++l_i) {
        if (p_path[l_i] == '/') {
            memcpy(l_dir, p_path, l_i);
            l_dir[l_i] = 0;
            fsMkdir(l_dir, 0777);
        }
    }
}

}  // namespace

C_UNTGZ::C_UNTGZ()
    : m_out_file(nullptr),
      m_remaining(0),
      m_verbose(0),
      m_abs_path(0),
      m_continue(1),
      m_progress(0),
      m_first_header(1),
      m_write_status(0),
      m_write_task(0),
      m_last_write_task(0),
      m_sem_write(nullptr),
      m_busy(false),
      m_read_buffer(m_buffers[0]),
      m_write_buffer(m_buffers[1]),
      m_write_size(0),
      m_ext_type(0),
      m_ext_length(0),
      m_has_long_name(0),
      m_has_pax_size(0),
      m_pax_size(0),
      m_has_pax_sparse(0),
      m_cut_header(0),
      m_rule(UNTGZ_ENTRY_ANY) {
    UntgzLog("%ld - (C_UNTGZ)\n");
    UntgzLog("%ld - (C_UNTGZ)::%s() \n", (_Vx_usr_arg_t) "Init");
    memset(m_path, 0, sizeof(m_path));
    memset(m_buffers, 0, sizeof(m_buffers));
    memset(m_dest_folder, 0, sizeof(m_dest_folder));
    memset(m_tar_file, 0, sizeof(m_tar_file));
    memset(m_ext_data, 0, sizeof(m_ext_data));
    memset(m_long_name, 0, sizeof(m_long_name));
    memset(m_rule_folder, 0, sizeof(m_rule_folder));
}

C_UNTGZ::~C_UNTGZ() { UntgzLog("%ld - (~C_UNTGZ)\n"); }

namespace {
/* Created once even when two tasks ask at the same time. */
std::mutex s_instance_lock;
}  // namespace

C_UNTGZ* C_UNTGZ::GetInstance() {
    std::lock_guard<std::mutex> l_guard(s_instance_lock);
    if (m_pInstance == nullptr) {
        m_pInstance = new (std::nothrow) C_UNTGZ();
    }
    return m_pInstance;
}

int C_UNTGZ::ReleaseInstance() {
    std::lock_guard<std::mutex> l_guard(s_instance_lock);
    if (m_pInstance == nullptr) {
        return 0;
    }
    if (m_pInstance->m_busy.load()) {
        return -1;
    }
    delete m_pInstance;
    m_pInstance = nullptr;
    return 0;
}

int C_UNTGZ::CancelUntar() {
    m_continue.store(0);
    return 0;
}

int C_UNTGZ::GetProgression(unsigned long long& p_bytes) {
    if (m_sem_write.load() == nullptr) {
        p_bytes = 0;
        return -1;
    }
    p_bytes = m_progress.load(std::memory_order_relaxed);
    return 0;
}

int C_UNTGZ::Untar(char const* p_tar_file, char const* p_dest_folder, int p_verbose,
                   int p_abs_path) {
    return Untar(p_tar_file, p_dest_folder, p_verbose, p_abs_path, UNTGZ_ENTRY_ANY, nullptr);
}

int C_UNTGZ::Untar(char const* p_tar_file, char const* p_dest_folder, int p_verbose, int p_abs_path,
                   t_untgz_entry_rule p_rule, char const* p_rule_folder) {
    int l_result = -1;

    if (p_tar_file == nullptr || p_dest_folder == nullptr) {
        UntgzLog("%ld - (Untar): parameters error (m_tar_file = '%s', m_dest_folder = '%s')\n",
                 (_Vx_usr_arg_t)m_tar_file, (_Vx_usr_arg_t)m_dest_folder);
        if (m_busy.load()) {
            UntgzLog("%ld - (Untar): Untar already in use!!\n");
        } else {
            UntgzLog("%ld - (Untar): End Untar, returned value : %d\n", (_Vx_usr_arg_t)-1);
        }
        return -1;
    }
    if (p_verbose != 0 && p_verbose != 1) {
        UntgzLog("%ld - (Untar): parameter error (p_verbose == %d)\n", (_Vx_usr_arg_t)p_verbose);
        return -1;
    }
    if (p_abs_path != 0 && p_abs_path != 1) {
        UntgzLog("%ld - (Untar): parameter error (p_abs_path == %d)\n", (_Vx_usr_arg_t)p_abs_path);
        return -1;
    }
    if (p_rule != UNTGZ_ENTRY_ANY && p_rule != UNTGZ_ENTRY_UNDER_FOLDER &&
        p_rule != UNTGZ_ENTRY_COMMON) {
        UntgzLog("%ld - (Untar): parameter error (entry rule == %d)\n", (_Vx_usr_arg_t)p_rule);
        return -1;
    }
    /* The folder is one name: a rule that cannot be judged would let anything through. */
    if (p_rule == UNTGZ_ENTRY_UNDER_FOLDER &&
        (p_rule_folder == nullptr || p_rule_folder[0] == 0 ||
         strlen(p_rule_folder) >= sizeof(m_rule_folder) ||
         strpbrk(p_rule_folder, "/\\") != nullptr || strcmp(p_rule_folder, ".") == 0 ||
         strcmp(p_rule_folder, "..") == 0)) {
        UntgzLog("%ld - (Untar): parameter error (entry rule folder '%s')\n",
                 (_Vx_usr_arg_t)((p_rule_folder != nullptr) ? p_rule_folder : "(null)"));
        return -1;
    }
    /* A path cut to fit would name another archive or another place. */
    if (strlen(p_tar_file) >= sizeof(m_tar_file) ||
        strlen(p_dest_folder) >= sizeof(m_dest_folder)) {
        UntgzLog("%ld - (Untar): parameter error (path too long: '%s', '%s')\n",
                 (_Vx_usr_arg_t)p_tar_file, (_Vx_usr_arg_t)p_dest_folder);
        return -1;
    }
    /* Claiming and testing in one step keeps two callers from both starting. */
    if (m_busy.exchange(true)) {
        UntgzLog("%ld - (Untar): Untar already in use!!\n");
        return -1;
    }

    m_write_task = 0;
    m_last_write_task = 0;
    m_write_size = 0;
    m_write_status = 0;
    m_remaining = 0;
    m_progress.store(0);
    m_out_file = nullptr;
    m_ext_type = 0;
    m_ext_length = 0;
    m_has_long_name = 0;
    m_has_pax_size = 0;
    m_pax_size = 0;
    m_has_pax_sparse = 0;
    m_cut_header = 0;
    m_rule = p_rule;
    memset(m_rule_folder, 0, sizeof(m_rule_folder));
    if (p_rule == UNTGZ_ENTRY_UNDER_FOLDER) {
        strcpy(m_rule_folder, p_rule_folder);
    }
    memset(m_buffers, 0, sizeof(m_buffers));
    memset(m_dest_folder, 0, sizeof(m_dest_folder));
    memset(m_tar_file, 0, sizeof(m_tar_file));
    memset(m_path, 0, sizeof(m_path));
    m_verbose = p_verbose;
    m_abs_path = p_abs_path;
    m_continue.store(1);
    m_first_header = 1;
    strncpy(m_dest_folder, p_dest_folder, sizeof(m_dest_folder) - 1);
    strncpy(m_tar_file, p_tar_file, sizeof(m_tar_file) - 1);

    UntgzLog("%ld - (Untar Version '%s'): Begin Untar '%s' to '%s'\n", (_Vx_usr_arg_t)UNTGZ_VERSION,
             (_Vx_usr_arg_t)m_tar_file, (_Vx_usr_arg_t)m_dest_folder);

    SEM_ID l_sem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    if (l_sem == nullptr) {
        UntgzLog("%ld - (Untar): semMCreate error (errno = 0x%X)!!!\n", (_Vx_usr_arg_t)errnoGet());
        l_result = -1;
    } else {
        m_sem_write.store(l_sem);
        if (m_pInstance == nullptr) {
            UntgzLog("%ld - (Untar):NULL == m_pInstance\n");
            l_result = -1;
        } else {
            UntgzLog("%ld - (%s): call DoUnArchive()\n", (_Vx_usr_arg_t) "Untar");
            l_result = DoUnArchive();
            /* The last writer has given the semaphore but may not have returned
               yet; it must be gone before the semaphore is deleted. */
            if (m_last_write_task != 0) {
                WaitWriterEnd(m_last_write_task);
            }
            /* The recorded writer is 0 after a normal end, which names no task:
               one delay is made before the check. */
            if (m_write_task != ERROR) {
                int l_try = 0;
                do {
                    UntgzLog("%ld - (Untar): taskDelay(50)\n");
                    taskDelay(UNTGZ_END_WAIT_TICKS);
                    ++l_try;
                } while (l_try < UNTGZ_END_WAIT_TRIES && taskIdVerify(m_write_task) == OK);
            }
        }
    }

    l_sem = m_sem_write.exchange(nullptr);
    if (l_sem != nullptr) {
        if (semDelete(l_sem) != OK) {
            UntgzLog("%ld - (Untar): semDelete error (errno = 0x%X)!!!\n",
                     (_Vx_usr_arg_t)errnoGet());
        }
    } else {
        UntgzLog("%ld - (Untar): m_sem_write is NULL !\n");
    }
    UntgzLog("%ld - (Untar): End Untar, returned value : %d\n", (_Vx_usr_arg_t)l_result);
    m_busy.store(false);
    return l_result;
}

/* Waits until the running writer has finished its block. */
void C_UNTGZ::WaitWriter() {
    if (m_write_task == 0 || m_write_task == ERROR) {
        return;
    }
    if (semTake(m_sem_write.load(), WAIT_FOREVER) != OK) {
        WaitWriterEnd(m_write_task);
    }
    m_write_task = 0;
}

/* Waits until the task no longer exists: yields first, as a writer that has
   given the semaphore only has to return, then whole ticks. */
void C_UNTGZ::WaitWriterEnd(int p_task) {
    for (int l_i = 0; taskIdVerify(p_task) == OK; ++l_i) {
        taskDelay((l_i < UNTGZ_END_YIELDS) ? 0 : 1);
    }
}

int C_UNTGZ::DoUnArchive() {
    int l_result = 0;
    int l_k = 1;
    int l_n;

    if (m_gz.Open(m_tar_file) != 0) {
        UntgzLog("%ld - (DoUnArchive): gzopen (%s) : ERROR (errno = 0x%X) \n",
                 (_Vx_usr_arg_t)m_tar_file, (_Vx_usr_arg_t)errnoGet());
        return -1;
    }

    l_n = m_gz.Read(m_read_buffer, UNTGZ_READ_SIZE);
    if (l_n == -1) {
        UntgzLog("%ld - (DoUnArchive): [init] gzread error (errno = 0x%X), l_size = %d\n",
                 (_Vx_usr_arg_t)errnoGet(), (_Vx_usr_arg_t)l_n);
        UntgzLog("%ld - (DoUnArchive): [init] %s: %s\n", (_Vx_usr_arg_t)m_gz.BackEnd(),
                 (_Vx_usr_arg_t)m_gz.ErrorText());
        l_result = -1;
    } else {
        for (;;) {
            /* The block just read becomes the writer's; no writer runs here. */
            unsigned char* l_swap = m_write_buffer;
            m_write_buffer = m_read_buffer;
            m_read_buffer = l_swap;
            m_write_size = l_n;
            if (m_write_task != 0) {
                UntgzLog("%ld - (DoUnArchive): [loop] m_write_task != 0\n");
                l_result = -1;
                break;
            }
            m_write_task =
                taskSpawn(UNTGZ_TASK_NAME, UNTGZ_TASK_PRIORITY, VX_FP_TASK, UNTGZ_TASK_STACK,
                          (FUNCPTR)StaticWriteTask, (_Vx_usr_arg_t)this, 0, 0, 0, 0, 0, 0, 0, 0, 0);
            if (m_write_task == ERROR) {
                UntgzLog("%ld - (DoUnArchive): [loop %d] m_write_task == ERROR \n",
                         (_Vx_usr_arg_t)l_k);
                l_result = -1;
                break;
            }
            m_last_write_task = m_write_task;

            l_n = m_gz.Read(m_read_buffer, UNTGZ_READ_SIZE);
            if (l_n == -1) {
                UntgzLog(
                    "%ld - (DoUnArchive): [loop %d] gzread error (errno = 0x%X), l_size = %d\n",
                    (_Vx_usr_arg_t)l_k, (_Vx_usr_arg_t)errnoGet(), (_Vx_usr_arg_t)l_n);
                UntgzLog("%ld - (DoUnArchive): [loop %d] %s: %s\n", (_Vx_usr_arg_t)l_k,
                         (_Vx_usr_arg_t)m_gz.BackEnd(), (_Vx_usr_arg_t)m_gz.ErrorText());
                /* The writer still owns the tar state and the output file. */
                WaitWriter();
                l_result = -1;
                break;
            }
            if (semTake(m_sem_write.load(), WAIT_FOREVER) != OK) {
                UntgzLog(
                    "%ld - (DoUnArchive): [loop %d] semTake (m_sem_write, WAIT_FOREVER) ERROR "
                    "(errno = 0x%X)\n",
                    (_Vx_usr_arg_t)l_k, (_Vx_usr_arg_t)errnoGet());
                WaitWriterEnd(m_write_task);
                m_write_task = 0;
                l_result = -1;
                break;
            }
            m_write_task = 0;

            if (m_write_status == -1) {
                UntgzLog("%ld - (DoUnArchive): [loop %d] write task error!!\n", (_Vx_usr_arg_t)l_k);
                l_result = -1;
                break;
            }
            if (l_n == 0) {
                l_result = 0;
                break;
            }
            if (m_block_hook != nullptr) {
                m_block_hook(l_k);
            }
            if (m_continue.load() != 1) {
                break;
            }
            ++l_k;
        }
    }

    if (m_continue.load() == 0) {
        l_result = -1;
        UntgzLog("%ld - (DoUnArchive): WARNING: Untar stopped by !\n");
    }
    m_gz.Close();
    /* An entry cut short, a cut header or extension records without their
       entry: the country is incomplete. */
    if (m_remaining != 0 || m_cut_header != 0 || m_has_long_name != 0 || m_has_pax_size != 0 ||
        m_has_pax_sparse != 0) {
        UntgzLog("%ld - (DoUnArchive): WARNING: Last file might be truncated!\n");
        l_result = -1;
    }
    if (m_out_file != nullptr && CloseOutFile() != 0) {
        l_result = -1;
    }
    return l_result;
}

int C_UNTGZ::StaticWriteTask(C_UNTGZ* p_instance) {
    p_instance->m_write_status = 0;
    for (int l_offset = 0; l_offset < p_instance->m_write_size; l_offset += UNTGZ_BLOCK_SIZE) {
        /* Whole data blocks of one file go to stdio in one piece. */
        long l_run = p_instance->WriteDataRun(p_instance->m_write_buffer + l_offset,
                                              (unsigned long)(p_instance->m_write_size - l_offset));
        if (l_run < 0) {
            UntgzLog("%ld - (StaticWriteTask): p_instance->UntarBlock return ERROR\n");
            p_instance->m_write_status = -1;
            break;
        }
        l_offset += (int)l_run;
        if (l_offset >= p_instance->m_write_size) {
            break;
        }
        int l_length = p_instance->m_write_size - l_offset;
        if (l_length > UNTGZ_BLOCK_SIZE) {
            l_length = UNTGZ_BLOCK_SIZE;
        }
        if (p_instance->UntarBlock(p_instance->m_write_buffer + l_offset, (unsigned int)l_length) ==
            -1) {
            UntgzLog("%ld - (StaticWriteTask): p_instance->UntarBlock return ERROR\n");
            p_instance->m_write_status = -1;
            break;
        }
    }
    SEM_ID l_sem = p_instance->m_sem_write.load();
    if (l_sem == nullptr) {
        UntgzLog("%ld - (StaticWriteTask): p_instance->m_sem_write is NULL !\n");
    } else if (semGive(l_sem) != OK) {
        UntgzLog("%ld - (StaticWriteTask): semGive (0x%X) return ERROR (errno = 0x%X)\n",
                 (_Vx_usr_arg_t)l_sem, (_Vx_usr_arg_t)errnoGet());
    }
    return 0;
}

int C_UNTGZ::CloseOutFile() {
    FILE* l_fp = m_out_file;
    m_out_file = nullptr;
    if (l_fp != nullptr && fclose(l_fp) != 0) {
        UntgzLog("%ld - (UntarBlock): fclose (%s) : ERROR (errno = 0x%X)\n", (_Vx_usr_arg_t)m_path,
                 (_Vx_usr_arg_t)errno);
        return -1;
    }
    return 0;
}

/*
 * Target of an entry: the destination prefix followed by the entry name
 * (the ustar prefix, "/" and the name when the header has a prefix). The
 * entry's own leading slash is dropped; *p_unsafe tells a ".." step or a
 * target outside the destination, and one longer than m_path holds.
 */
int C_UNTGZ::BuildTarget(tar_t* p_header, char* p_entry, char* p_target, t_untgz_target* p_unsafe) {
    size_t l_len = 0;
    *p_unsafe = UNTGZ_TARGET_SAFE;
    if (m_has_long_name) {
        strcpy(p_entry, m_long_name);
    } else {
        /* Only POSIX headers have a prefix there; old GNU ones keep times in it. */
        if (memcmp(p_header->magic, "ustar", sizeof(p_header->magic)) == 0 &&
            p_header->prefix[0] != 0) {
            l_len = strnlen(p_header->prefix, sizeof(p_header->prefix));
            memcpy(p_entry, p_header->prefix, l_len);
            p_entry[l_len++] = '/';
        }
        /* A name of the full 100 characters has no terminating zero. */
        size_t l_name_len = strnlen(p_header->name, sizeof(p_header->name));
        memcpy(p_entry + l_len, p_header->name, l_name_len);
        p_entry[l_len + l_name_len] = 0;
    }

    char l_clean[UNTGZ_ENTRY_SIZE];
    strcpy(l_clean, p_entry);
    NormalisePath(l_clean, 0);
    if (l_clean[0] == 0 || HasParentStep(l_clean)) {
        *p_unsafe = UNTGZ_TARGET_OUTSIDE;
    }

    char l_dest[UNTGZ_NAME_SIZE];
    strcpy(l_dest, m_dest_folder);
    NormalisePath(l_dest, m_abs_path);

    strcpy(p_target, m_dest_folder);
    strcat(p_target, l_clean);
    NormalisePath(p_target, m_abs_path);
    if (p_target[0] == 0) {
        strcpy(p_target, "/");
    }
    size_t l_dest_len = strlen(l_dest);
    if (strncmp(p_target, l_dest, l_dest_len) != 0 || (l_dest_len == 0 && p_target[0] == '/')) {
        *p_unsafe = UNTGZ_TARGET_OUTSIDE;
    } else {
        /* The prefix is text: its last component and the name's first one
           join, and "." + "./" makes a step up. */
        const char* l_last = strrchr(l_dest, '/');
        if (HasParentStep(p_target + ((l_last != nullptr) ? (l_last - l_dest) + 1 : 0))) {
            *p_unsafe = UNTGZ_TARGET_OUTSIDE;
        }
    }
    if (*p_unsafe == UNTGZ_TARGET_SAFE && strlen(p_target) >= sizeof(m_path)) {
        *p_unsafe = UNTGZ_TARGET_TOO_LONG;
    }
    return (*p_unsafe == UNTGZ_TARGET_SAFE) ? 0 : -1;
}

/* 0 when the entry keeps to the extraction's rule; -1 (logged) otherwise. */
int C_UNTGZ::CheckRule(const char* p_entry, int p_is_folder) {
    if (m_rule == UNTGZ_ENTRY_ANY) {
        return 0;
    }
    char l_clean[UNTGZ_ENTRY_SIZE];
    strcpy(l_clean, p_entry);
    NormalisePath(l_clean, 0);
    if (m_rule == UNTGZ_ENTRY_UNDER_FOLDER) {
        /* The folder itself, or anything below it. The prefix is text, so a
           leading "./" would land beside the folder, not in it. */
        size_t l_len = strlen(m_rule_folder);
        if (strncasecmp(l_clean, m_rule_folder, l_len) == 0 &&
            (l_clean[l_len] == '/' || (l_clean[l_len] == 0 && p_is_folder))) {
            return 0;
        }
        UntgzLog("%ld - (UntarBlock): %s: entry '%s' is not under '%s/', refused\n",
                 (_Vx_usr_arg_t)m_tar_file, (_Vx_usr_arg_t)p_entry, (_Vx_usr_arg_t)m_rule_folder);
        return -1;
    }
    /* The common files' prefix is a folder: "./" steps stay in it. */
    size_t l_len = 0;
    const char* l_first = FirstComponent(l_clean, &l_len);
    if (IsCartographyFolderName(l_first, l_len) == 0) {
        return 0;
    }
    UntgzLog("%ld - (UntarBlock): %s: entry '%s' lands in a country or work folder, refused\n",
             (_Vx_usr_arg_t)m_tar_file, (_Vx_usr_arg_t)p_entry);
    return -1;
}

/* Entries that would be written as what they are not: -1 (logged), else 0. */
int C_UNTGZ::RefuseEntry(char p_type, const char* p_entry, unsigned long long p_size,
                         int p_is_folder) {
    if (p_type == 'S' || m_has_pax_sparse) {
        UntgzLog("%ld - (UntarBlock): %s: entry '%s' is a sparse file, not supported, refused\n",
                 (_Vx_usr_arg_t)m_tar_file, (_Vx_usr_arg_t)p_entry);
        return -1;
    }
    if (p_type == 'M') {
        UntgzLog(
            "%ld - (UntarBlock): %s: entry '%s' continues a file of another volume, not "
            "supported, refused\n",
            (_Vx_usr_arg_t)m_tar_file, (_Vx_usr_arg_t)p_entry);
        return -1;
    }
    int l_no_data = (p_is_folder || (p_type >= '1' && p_type <= '6')) ? 1 : 0;
    if (!l_no_data && p_size >= UNTGZ_FILE_SIZE_LIMIT) {
        UntgzLog(
            "%ld - (UntarBlock): %s: entry '%s' of %lu bytes is 4 GiB or more, more than the "
            "card holds in one file, refused\n",
            (_Vx_usr_arg_t)m_tar_file, (_Vx_usr_arg_t)p_entry, (_Vx_usr_arg_t)p_size);
        return -1;
    }
    return 0;
}

long C_UNTGZ::WriteDataRun(unsigned char* p_data, unsigned long p_length) {
    if (m_out_file == nullptr || m_ext_type != 0 || m_remaining <= UNTGZ_BLOCK_SIZE) {
        return 0;
    }
    /* Blocks that are not the file's last one, all present in full: the same
       bytes that UntarBlock would write one block at a time. */
    unsigned long long l_blocks = (m_remaining - 1) / UNTGZ_BLOCK_SIZE;
    if (l_blocks > p_length / UNTGZ_BLOCK_SIZE) {
        l_blocks = p_length / UNTGZ_BLOCK_SIZE;
    }
    unsigned long l_count = (unsigned long)l_blocks * UNTGZ_BLOCK_SIZE;
    if (l_count == 0) {
        return 0;
    }
    if (cvtWrite(p_data, l_count, m_out_file) != 0) {
        return -1;
    }
    m_progress.fetch_add(l_count, std::memory_order_relaxed);
    m_remaining -= l_count;
    return (long)l_count;
}

int C_UNTGZ::UntarBlock(unsigned char* p_block, unsigned int p_length) {
    unsigned char l_block[UNTGZ_BLOCK_SIZE];
    if (p_length > UNTGZ_BLOCK_SIZE) {
        p_length = UNTGZ_BLOCK_SIZE;
    }
    /* The cut end of an archive counts as zeros, never as stale bytes. */
    memcpy(l_block, p_block, p_length);
    memset(l_block + p_length, 0, UNTGZ_BLOCK_SIZE - p_length);

    if (m_remaining > 0) {
        /* Only the bytes of the entry that are really there are used. */
        unsigned long l_count = p_length;
        if (m_remaining < l_count) {
            l_count = (unsigned long)m_remaining;
        }
        if (m_ext_type != 0) {
            m_remaining -= l_count;
            return KeepExtensionData(l_block, l_count);
        }
        if (m_out_file != nullptr) {
            if (cvtWrite(l_block, l_count, m_out_file) != 0) {
                return -1;
            }
            m_progress.fetch_add(l_count, std::memory_order_relaxed);
        }
        m_remaining -= l_count;
        if (m_remaining == 0 && m_out_file != nullptr && CloseOutFile() != 0) {
            return -1;
        }
        return 0;
    }

    tar_t* l_header = (tar_t*)l_block;
    if (p_length < UNTGZ_BLOCK_SIZE && m_first_header == 0) {
        /* Zeros are filler; anything else is a header cut by the end of the
           archive (a first one is judged as a header: not a tar file). */
        for (unsigned int l_i = 0; l_i < p_length; ++l_i) {
            if (l_block[l_i] != 0) {
                m_cut_header = 1;
                return 0;
            }
        }
    }
    if (l_header->name[0] == 0) {
        return 0;
    }
    if (!IsSizeField(l_header)) {
        if (m_first_header == 1) {
            UntgzLog("%ld - (UntarBlock): %s: not a valid tar file\n", (_Vx_usr_arg_t)m_tar_file);
        } else {
            UntgzLog(
                "%ld - (UntarBlock): WARNING: Garbage detected; preceding file may be damaged\n");
        }
        return -1;
    }

    char l_entry[UNTGZ_ENTRY_SIZE];
    char l_target[UNTGZ_TARGET_SIZE];
    t_untgz_target l_unsafe = UNTGZ_TARGET_SAFE;
    BuildTarget(l_header, l_entry, l_target, &l_unsafe);

    long long l_sum = (long long)ParseOctal(l_header->chksum, sizeof(l_header->chksum));
    if (l_sum != CheckSum(l_header, 0) && l_sum != CheckSum(l_header, 1)) {
        if (m_first_header == 0) {
            UntgzLog(
                "%ld - (UntarBlock): WARNING: Garbage detected; preceding file may be damaged\n");
        }
        UntgzLog("%ld - (UntarBlock): %s: header has bad checksum for %s\n",
                 (_Vx_usr_arg_t)m_tar_file, (_Vx_usr_arg_t)l_target);
        return -1;
    }
    unsigned long long l_size = ParseSize(l_header->size, sizeof(l_header->size));
    char l_type = l_header->typeflag;
    if (l_type == 'x' || l_type == 'g' || l_type == 'L' || l_type == 'K') {
        /* Records about the next entry, not an entry of their own. */
        m_first_header = 0;
        return StartExtension(l_type, l_size);
    }
    if (m_has_pax_size) {
        l_size = m_pax_size;
    }
    if (l_type == 'V') {
        /* The archive's name, not a file of it; its records and data go with it. */
        m_first_header = 0;
        m_has_long_name = 0;
        m_has_pax_size = 0;
        m_has_pax_sparse = 0;
        m_remaining = l_size;
        UntgzLog("%ld - (UntarBlock): volume label '%s' skipped\n", (_Vx_usr_arg_t)l_entry);
        return 0;
    }
    if (l_unsafe == UNTGZ_TARGET_OUTSIDE) {
        UntgzLog("%ld - (UntarBlock): %s: entry '%s' leaves the destination, refused\n",
                 (_Vx_usr_arg_t)m_tar_file, (_Vx_usr_arg_t)l_entry);
        return -1;
    }
    if (l_unsafe == UNTGZ_TARGET_TOO_LONG) {
        UntgzLog("%ld - (UntarBlock): %s: entry '%s' gives a path too long, refused\n",
                 (_Vx_usr_arg_t)m_tar_file, (_Vx_usr_arg_t)l_entry);
        return -1;
    }
    int l_is_folder = (l_type == '5' || l_target[strlen(l_target) - 1] == '/') ? 1 : 0;
    if (CheckRule(l_entry, l_is_folder) != 0 ||
        RefuseEntry(l_type, l_entry, l_size, l_is_folder) != 0) {
        return -1;
    }
    strcpy(m_path, l_target);

    m_first_header = 0;
    m_has_long_name = 0;
    m_has_pax_size = 0;
    if (l_is_folder) {
        l_type = '5';
    }
    m_remaining = l_size;

    if (m_verbose == 1) {
        char l_letter = (l_type >= '1' && l_type <= '6') ? "hlcbdp"[l_type - '1'] : '-';
        UntgzLog("%ld - (UntarBlock): %c %s\n", (_Vx_usr_arg_t)l_letter, (_Vx_usr_arg_t)m_path);
    } else {
        UntgzLog("%ld - (UntarBlock): %s\n", (_Vx_usr_arg_t)m_path);
    }

    switch (l_type) {
        case '5':
            return MakeFolder();
        case '1':
        case '2':
        case '3':
        case '4':
        case '6':
            if (m_verbose == 1) {
                UntgzLog("%ld - (UntarBlock): ignored\n");
            }
            m_remaining = 0;
            return 0;
        default: {
            if (m_verbose == 1) {
                unsigned long long l_blocks = (l_size + UNTGZ_BLOCK_SIZE - 1) / UNTGZ_BLOCK_SIZE;
                UntgzLog("%ld - (UntarBlock): (%ld byte%s, %ld tape block%s)\n",
                         (_Vx_usr_arg_t)l_size, (_Vx_usr_arg_t)((l_size == 1) ? "" : "s"),
                         (_Vx_usr_arg_t)l_blocks, (_Vx_usr_arg_t)((l_blocks == 1) ? "" : "s"));
            }
            if (m_out_file != nullptr && CloseOutFile() != 0) {
                return -1;
            }
            /* A file that cannot be created leaves the country incomplete. */
            m_out_file = CreatePath(m_path);
            if (m_out_file == nullptr) {
                return -1;
            }
            if (l_size == 0 && CloseOutFile() != 0) {
                return -1;
            }
            return 0;
        }
    }
}

/* Creates the folder m_path; one that already exists is fine, anything else
   in the way or a refusal of the volume stops the extraction. */
int C_UNTGZ::MakeFolder() {
    int l_made = fsMkdir(m_path, 0777);
    if (l_made != 0 && errno != EEXIST) {
        MakeParents(m_path);
        l_made = fsMkdir(m_path, 0777);
    }
    int l_error = errno;
    if (m_verbose == 1) {
        UntgzLog("%ld - (UntarBlock): %s\n",
                 (_Vx_usr_arg_t)((l_made == 0) ? " created" : " ignored"));
    }
    struct stat l_status;
    if (l_made != 0 && (fsStat(m_path, &l_status) != 0 || !S_ISDIR(l_status.st_mode))) {
        UntgzLog("%ld - (UntarBlock): mkdir (%s) : ERROR (errno = 0x%X)\n", (_Vx_usr_arg_t)m_path,
                 (_Vx_usr_arg_t)l_error);
        return -1;
    }
    return 0;
}

int C_UNTGZ::StartExtension(char p_type, unsigned long long p_size) {
    if (p_size >= sizeof(m_ext_data)) {
        UntgzLog("%ld - (UntarBlock): %s: extended header '%c' of %ld bytes too large, refused\n",
                 (_Vx_usr_arg_t)m_tar_file, (_Vx_usr_arg_t)p_type, (_Vx_usr_arg_t)p_size);
        return -1;
    }
    m_ext_type = p_type;
    m_ext_length = 0;
    m_remaining = p_size;
    if (p_size == 0) {
        return ApplyExtension();
    }
    return 0;
}

int C_UNTGZ::KeepExtensionData(const unsigned char* p_data, unsigned long p_length) {
    memcpy(m_ext_data + m_ext_length, p_data, p_length);
    m_ext_length += p_length;
    if (m_remaining == 0) {
        return ApplyExtension();
    }
    return 0;
}

int C_UNTGZ::ApplyExtension() {
    char l_type = m_ext_type;
    m_ext_type = 0;
    m_ext_data[m_ext_length] = 0;
    if (l_type == 'K') {
        /* A long link target: links are not extracted. */
        return 0;
    }
    if (l_type == 'L') {
        size_t l_len = strnlen(m_ext_data, m_ext_length);
        if (l_len >= sizeof(m_long_name)) {
            UntgzLog(
                "%ld - (UntarBlock): %s: long name of %ld bytes gives a path too long, "
                "refused\n",
                (_Vx_usr_arg_t)m_tar_file, (_Vx_usr_arg_t)l_len);
            return -1;
        }
        memcpy(m_long_name, m_ext_data, l_len + 1);
        m_has_long_name = 1;
        return 0;
    }
    /* Pax records: "<length> <key>=<value>\n", the length counting the whole record. */
    unsigned long l_at = 0;
    while (l_at < m_ext_length) {
        unsigned long l_record = 0;
        unsigned long l_i = l_at;
        while (l_i < m_ext_length && m_ext_data[l_i] >= '0' && m_ext_data[l_i] <= '9' &&
               l_record <= m_ext_length) {
            l_record = l_record * 10 + (unsigned long)(m_ext_data[l_i] - '0');
            ++l_i;
        }
        char* l_key = nullptr;
        char* l_end = nullptr;
        char* l_equal = nullptr;
        if (l_i > l_at && l_i < m_ext_length && m_ext_data[l_i] == ' ' &&
            l_record <= m_ext_length - l_at && l_i + 1 < l_at + l_record &&
            m_ext_data[l_at + l_record - 1] == '\n') {
            l_key = m_ext_data + l_i + 1;
            l_end = m_ext_data + l_at + l_record - 1;
            l_equal = (char*)memchr(l_key, '=', (size_t)(l_end - l_key));
        }
        if (l_equal == nullptr || l_equal == l_key) {
            UntgzLog("%ld - (UntarBlock): %s: bad extended header record, refused\n",
                     (_Vx_usr_arg_t)m_tar_file);
            return -1;
        }
        *l_equal = 0;
        *l_end = 0;
        unsigned long l_value_length = (unsigned long)(l_end - (l_equal + 1));
        if (l_type == 'g') {
            /* A name or size for every entry that follows would not be the archive's own. */
            if (strcmp(l_key, "path") == 0 || strcmp(l_key, "size") == 0 ||
                strncmp(l_key, "GNU.sparse.", 11) == 0) {
                UntgzLog(
                    "%ld - (UntarBlock): %s: global extended header record '%s' not "
                    "supported, refused\n",
                    (_Vx_usr_arg_t)m_tar_file, (_Vx_usr_arg_t)l_key);
                return -1;
            }
        } else if (ApplyPaxRecord(l_key, l_equal + 1, l_value_length) != 0) {
            return -1;
        }
        l_at += l_record;
    }
    return 0;
}

/* Keeps the "path" and "size" records for the next entry and notes the
   records of a sparse file (of any layout); others do not change what is
   extracted. */
int C_UNTGZ::ApplyPaxRecord(const char* p_key, const char* p_value, unsigned long p_value_length) {
    if (strncmp(p_key, "GNU.sparse.", 11) == 0) {
        m_has_pax_sparse = 1;
        return 0;
    }
    if (strcmp(p_key, "path") == 0) {
        if (p_value_length >= sizeof(m_long_name) || strlen(p_value) != p_value_length) {
            UntgzLog("%ld - (UntarBlock): %s: pax path '%s' refused\n", (_Vx_usr_arg_t)m_tar_file,
                     (_Vx_usr_arg_t)p_value);
            return -1;
        }
        /* An empty path gives the header's own name back. */
        memcpy(m_long_name, p_value, p_value_length + 1);
        m_has_long_name = (p_value_length > 0) ? 1 : 0;
        return 0;
    }
    if (strcmp(p_key, "size") == 0) {
        unsigned long long l_size = 0;
        int l_ok = (p_value_length > 0 && p_value_length <= 19) ? 1 : 0;
        for (unsigned long l_i = 0; l_ok && l_i < p_value_length; ++l_i) {
            if (p_value[l_i] < '0' || p_value[l_i] > '9') {
                l_ok = 0;
            } else {
                l_size = l_size * 10 + (unsigned long long)(p_value[l_i] - '0');
            }
        }
        if (!l_ok) {
            UntgzLog("%ld - (UntarBlock): %s: pax size '%s' refused\n", (_Vx_usr_arg_t)m_tar_file,
                     (_Vx_usr_arg_t)p_value);
            return -1;
        }
        m_pax_size = l_size;
        m_has_pax_size = 1;
    }
    return 0;
}

int C_UNTGZ::CheckSum(tar_t* p_header, int p_signed) {
    const unsigned char* l_bytes = (const unsigned char*)p_header;
    const size_t l_first = offsetof(tar_t, chksum);
    const size_t l_last = l_first + sizeof(p_header->chksum);
    int l_sum = 0;
    for (size_t l_i = 0; l_i < sizeof(tar_t); ++l_i) {
        if (l_i >= l_first && l_i < l_last) {
            l_sum += ' ';
        } else if (p_signed) {
            l_sum += (int)(signed char)l_bytes[l_i];
        } else {
            l_sum += (int)l_bytes[l_i];
        }
    }
    return l_sum;
}

FILE* C_UNTGZ::CreatePath(char* p_name) {
    if (p_name == nullptr) {
        UntgzLog("%ld - (CreatePath): NULL == p_name\n");
        return nullptr;
    }
    FILE* l_fp = fsFopen(p_name, "wb");
    if (l_fp == nullptr) {
        MakeParents(p_name);
        l_fp = fsFopen(p_name, "wb");
        if (l_fp == nullptr) {
            UntgzLog("%ld - (CreatePath): fopen (%s) : ERROR (errno = 0x%X)\n",
                     (_Vx_usr_arg_t)p_name, (_Vx_usr_arg_t)errno);
            return nullptr;
        }
    }
    return l_fp;
}

int C_UNTGZ::cvtWrite(unsigned char* p_blk, unsigned long p_length, FILE* p_fp) {
    if (p_blk == nullptr || p_fp == nullptr) {
        UntgzLog("%ld - (cvtwrite): (0x%X == p_blk) || (0x%X == p_fp)\n", (_Vx_usr_arg_t)p_blk,
                 (_Vx_usr_arg_t)p_fp);
        return -1;
    }
    if (p_length == 0) {
        return 0;
    }
    /* A full card must not pass for a complete file. */
    if (fwrite(p_blk, p_length, 1, p_fp) != 1) {
        UntgzLog("%ld - (cvtwrite): fwrite (%s) : ERROR (errno = 0x%X)\n", (_Vx_usr_arg_t)m_path,
                 (_Vx_usr_arg_t)errno);
        return -1;
    }
    return 0;
}

extern "C" int Untar(char const* p_tar_file, char const* p_dest_folder, int p_verbose,
                     int p_abs_path) {
    C_UNTGZ* l_instance = C_UNTGZ::GetInstance();
    if (l_instance == nullptr) {
        UntgzLog("%ld - (extern 'C' - Untar): NULL == l_instance\n");
        return -1;
    }
    UntgzLog("%ld - (extern 'C' - Untar ): l_instance(0x%X)->Untar ('%s', '%s')\n",
             (_Vx_usr_arg_t)l_instance, (_Vx_usr_arg_t)p_tar_file, (_Vx_usr_arg_t)p_dest_folder);
    int l_result = l_instance->Untar(p_tar_file, p_dest_folder, p_verbose, p_abs_path);
    if (l_result == -1) {
        UntgzLog("%ld - (extern 'C' - Untar '%s'): ERROR \n", (_Vx_usr_arg_t)p_tar_file);
    } else {
        UntgzLog("%ld - (extern 'C' - Untar '%s'): Done \n", (_Vx_usr_arg_t)p_tar_file);
    }
    return l_result;
}
