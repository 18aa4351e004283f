/*
 * Runs an asynchronous logger. Add stores each text in the next slot of a ring of
 * C_UPG_LOGS_NB_SLOTS strings and queues that slot's number. The task spawned by the constructor
 * takes each number off the queue, copies the slot under m_lock, writes it to the system log and
 * clears the slot so it can be reused. A non-empty slot at the write index means the ring is full,
 * so the text is dropped and m_no_loss goes false. Log is the entry point and works only on the
 * object returned by Instance. The destructor stops the task with C_UPG_LOGS_STOP_VALUE and waits
 * for it before freeing the queue and semaphores.
 */
#include "C_UPG_LOGS.h"

#include <stddef.h>

#include <new>

#include <host/systool.h>

C_UPG_LOGS* C_UPG_LOGS::m_pInstance = nullptr;

// Creates the logger on the first call and returns the same object afterwards; a failed allocation
// is logged and returns null, and the next call tries again.
C_UPG_LOGS* C_UPG_LOGS::Instance() {
    /* Two first callers at once must not build two loggers. */
    static SEM_ID l_create_lock = semBCreate(SEM_Q_FIFO, SEM_FULL);

    // If the lock could not be created, the check runs unguarded instead of failing.
    if (l_create_lock != nullptr) semTake(l_create_lock, WAIT_FOREVER);
    if (m_pInstance == nullptr) {
        m_pInstance = new (std::nothrow) C_UPG_LOGS();
        if (m_pInstance == nullptr) {
            SYSTOOL_LogMsgNoFormat(false, "%ld - (C_UPG_LOGS::Instance): new failed", tickGet());
        }
    }
    C_UPG_LOGS* l_instance = m_pInstance;
    if (l_create_lock != nullptr) semGive(l_create_lock);
    return l_instance;
}

C_UPG_LOGS::C_UPG_LOGS()
    : m_write_index(0),
      m_no_loss(true),
      m_log_msgQ(nullptr),
      m_log_task_id(0),
      m_lock(nullptr),
      m_hold(nullptr),
      m_held(false) {
    SYSTOOL_LogMsgNoFormat(false, "(C_UPG_LOGS)  Constructor + ");
    for (unsigned int l_index = 0; l_index < C_UPG_LOGS_NB_SLOTS; l_index++) {
        m_logs[l_index].Clear();
    }

    m_lock = semBCreate(SEM_Q_FIFO, SEM_FULL);
    m_hold = semBCreate(SEM_Q_FIFO, SEM_FULL);
    // The queue holds as many 4-byte slot numbers as there are slots, so every stored slot can
    // have its number queued.
    m_log_msgQ = msgQCreate(C_UPG_LOGS_NB_SLOTS, 4, MSG_Q_FIFO);
    if (m_log_msgQ == nullptr) {
        SYSTOOL_LogMsgNoFormat(false,
                               "%ld - C_UPG_LOGS::C_UPG_LOGS: msgQCreate ERROR (errno = 0x%X)\n",
                               tickGet(), errnoGet());
        SYSTOOL_LogMsgNoFormat(false, "(C_UPG_LOGS)  Constructor - ");
        return;
    }

    /* The id is stored under the lock so that a task that ends at once cannot be overwritten. */
    if (m_lock != nullptr) semTake(m_lock, WAIT_FOREVER);
    // The task gets priority 100, a 15000-byte stack and a floating-point context; the object
    // itself is its only argument.
    int l_tid = taskSpawn("tLogUpg", 100, VX_FP_TASK, 15000, (FUNCPTR)StaticLogTask,
                          (_Vx_usr_arg_t)this, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (l_tid == ERROR) {
        m_log_task_id = 0;
        SYSTOOL_LogMsgNoFormat(
            false, "%ld - (C_UPG_LOGS::C_UPG_LOGS) taskspawn (tLogTask) failed - errno = 0x%X!",
            tickGet(), errnoGet());
    } else {
        m_log_task_id = l_tid;
    }
    if (m_lock != nullptr) semGive(m_lock);
    SYSTOOL_LogMsgNoFormat(false, "(C_UPG_LOGS)  Constructor - ");
}

C_UPG_LOGS::~C_UPG_LOGS() {
    if (m_lock != nullptr) semTake(m_lock, WAIT_FOREVER);
    for (unsigned int l_index = 0; l_index < C_UPG_LOGS_NB_SLOTS; l_index++) {
        m_logs[l_index].Clear();
    }
    m_write_index = 0;
    m_no_loss = true;
    // Copied under the lock because the task writes 0 to the member when it ends, and the wait
    // below needs the id.
    int l_tid = m_log_task_id;
    if (m_lock != nullptr) semGive(m_lock);

    /* A held task could never see the stop value. */
    HoldWriting(false);

    if (m_log_msgQ != nullptr) {
        int l_stop = C_UPG_LOGS_STOP_VALUE;
        // The task reads the slot numbers queued before this value and ends when it reaches it.
        msgQSend(m_log_msgQ, (char*)&l_stop, sizeof(l_stop), WAIT_FOREVER, MSG_PRI_NORMAL);
    }

    /* The task reads this object until it ends: wait for it before freeing anything. */
    if (l_tid != 0) {
        while (taskIdVerify(l_tid) == OK) {
            taskDelay(1);
        }
    }

    if (m_log_msgQ != nullptr) {
        msgQDelete(m_log_msgQ);
        m_log_msgQ = nullptr;
    }
    if (m_hold != nullptr) semDelete(m_hold);
    if (m_lock != nullptr) semDelete(m_lock);
    m_hold = nullptr;
    m_lock = nullptr;

    /* Never leave the singleton pointing at freed memory. */
    if (m_pInstance == this) m_pInstance = nullptr;
}

void C_UPG_LOGS::Log(const CMMString& p_message) { Log(p_message.GetBuffer()); }

void C_UPG_LOGS::Log(const char* p_message) {
    // Any object other than the singleton only logs a warning and drops the message. Example: "x"
    // at tick 5120 is stored as "5120 - x", and a null message as "5120 - ".
    if (this != m_pInstance) {
        SYSTOOL_LogMsgNoFormat(false, "%ld - (C_UPG_LOGS::Log) => You must use the Instance!!!\n",
                               tickGet());
        return;
    }
    CMMString l_text;
    l_text.Format("%ld - %s", tickGet(), (p_message != nullptr) ? p_message : "");
    Add(l_text);
}

void C_UPG_LOGS::Add(const CMMString& p_text) {
    /* An empty text would look like a free slot while its number is queued. */
    if (p_text.IsEmpty()) return;

    /* Slot choice and send together, so that two writers never share a slot. */
    if (m_lock != nullptr) semTake(m_lock, WAIT_FOREVER);
    // A non-empty slot at the write index has not yet been written and purged by the task, so the
    // ring is full: the text is dropped, the index stays, and the next Add tries the same slot
    // again.
    if (m_logs[m_write_index].IsNotEmpty()) {
        m_no_loss = false;
    } else {
        m_no_loss = true;
        m_logs[m_write_index] = p_text;
        int l_slot = (int)m_write_index;
        /* A free slot means its number is out of the queue, so there is room for it. */
        if (msgQSend(m_log_msgQ, (char*)&l_slot, sizeof(l_slot), WAIT_FOREVER, MSG_PRI_NORMAL) ==
            ERROR) {
            SYSTOOL_LogMsgNoFormat(false, "%ld - (C_UPG_LOGS::Add) msgQSend ERROR (errno = 0x%X)\n",
                                   tickGet(), errnoGet());
        } else {
            // The index advances only after a successful send; example: slot 999 is followed by
            // (999 + 1) % 1000 = 0.
            m_write_index = (m_write_index + 1) % C_UPG_LOGS_NB_SLOTS;
        }
    }
    if (m_lock != nullptr) semGive(m_lock);
}

// Frees a slot after the task has written it; an index at or above the slot count is only logged.
void C_UPG_LOGS::PurgeElement(unsigned int p_index) {
    if (p_index >= C_UPG_LOGS_NB_SLOTS) {
        SYSTOOL_LogMsgNoFormat(false, "%ld - (ResetElement): p_index (%d) error\n", tickGet(),
                               (int)p_index);
        return;
    }
    if (m_lock != nullptr) semTake(m_lock, WAIT_FOREVER);
    m_logs[p_index].Clear();
    if (m_lock != nullptr) semGive(m_lock);
}

int C_UPG_LOGS::GetTaskId() {
    if (m_lock != nullptr) semTake(m_lock, WAIT_FOREVER);
    int l_tid = m_log_task_id;
    if (m_lock != nullptr) semGive(m_lock);
    return l_tid;
}

void C_UPG_LOGS::HoldWriting(bool p_hold) {
    // A call asking for the state already in force is ignored, so a second hold can never block
    // the caller on its own semaphore.
    if (m_hold == nullptr || p_hold == m_held) return;
    if (p_hold) {
        semTake(m_hold, WAIT_FOREVER);
    } else {
        semGive(m_hold);
    }
    m_held = p_hold;
}

// Returns 0 on every path; when the queue is missing it clears the task id at once, so GetTaskId
// reports no task.
int C_UPG_LOGS::StaticLogTask(C_UPG_LOGS* p_instance) {
    if (p_instance == nullptr) {
        SYSTOOL_LogMsgNoFormat(false, "%ld - (C_UPG_LOGS::LogTask) Instance is NULL!!!\n",
                               tickGet());
        return 0;
    }
    if (p_instance->m_log_msgQ == nullptr) {
        SYSTOOL_LogMsgNoFormat(false, "%ld - (C_UPG_LOGS::LogTask) m_log_msgQ is NULL!!!\n",
                               tickGet());
        if (p_instance->m_lock != nullptr) semTake(p_instance->m_lock, WAIT_FOREVER);
        p_instance->m_log_task_id = 0;
        if (p_instance->m_lock != nullptr) semGive(p_instance->m_lock);
        return 0;
    }

    for (;;) {
        int l_slot = 0;
        if (msgQReceive(p_instance->m_log_msgQ, (char*)&l_slot, sizeof(l_slot), WAIT_FOREVER) ==
            ERROR) {
            SYSTOOL_LogMsgNoFormat(false,
                                   "%ld - (C_UPG_LOGS::LogTask) msgQReceive ERROR (errno = 0x%X)\n",
                                   tickGet(), errnoGet());
            break;
        }
        // Tested before the range check because the stop value is negative: the range check would
        // skip it, and the task would never end.
        if (l_slot == C_UPG_LOGS_STOP_VALUE) break;
        if (l_slot < 0 || l_slot >= C_UPG_LOGS_NB_SLOTS) continue;

        // Taking the semaphore and giving it back at once lets the task pass only while no hold is
        // in force; under a hold it blocks here until HoldWriting(false).
        if (p_instance->m_hold != nullptr) {
            semTake(p_instance->m_hold, WAIT_FOREVER);
            semGive(p_instance->m_hold);
        }

        /* Copy under the lock, write without it: writers never wait for the system log. */
        if (p_instance->m_lock != nullptr) semTake(p_instance->m_lock, WAIT_FOREVER);
        CMMString l_text = p_instance->m_logs[l_slot];
        bool l_no_loss = p_instance->m_no_loss;
        if (p_instance->m_lock != nullptr) semGive(p_instance->m_lock);

        if (l_no_loss) {
            SYSTOOL_LogMsgNoFormat(false, "%s\n", l_text.GetBuffer());
        } else {
            SYSTOOL_LogMsgNoFormat(false, "losts logs before this one: %s\n", l_text.GetBuffer());
        }
        // Until this clear, Add treats the slot as occupied.
        p_instance->PurgeElement((unsigned int)l_slot);
    }

    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_UPG_LOGS::LogTask) end of task.\n", tickGet());
    if (p_instance->m_lock != nullptr) semTake(p_instance->m_lock, WAIT_FOREVER);
    p_instance->m_log_task_id = 0;
    if (p_instance->m_lock != nullptr) semGive(p_instance->m_lock);
    return 0;
}
