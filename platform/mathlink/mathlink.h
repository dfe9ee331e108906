/*
 * Cirrovex link library: the MathLink operations Cirrovex uses, over our own wire protocol.
 *
 * Wire format (docs/link-protocol.md has the long form)
 * --------------------------------------------
 *  1. Each side first writes the preamble 43 56 58 4C 49 4E 4B 01 ("CVXLINK", version 1).
 *     On TCPIP, a side given CIRROVEX_LINK_SECRET then sends a fresh 32-byte nonce and, on
 *     the peer's nonce, HMAC-SHA256(secret, "CVXLINK-AUTH-1" role 00 peer-nonce own-nonce),
 *     and refuses a peer whose proof differs (MLEAUTH). Nothing else goes out before.
 *  2. Then each direction is a stream of frames:   frame-byte  varint-length  payload
 *       'E' (0x45)  expression: one WXF document, "8:" + one expression, or "8C:" + zlib data
 *       'M' (0x4D)  message: exactly 8 bytes, code and argument as little-endian int32
 *     varint = 7 bits per byte, least significant group first, high bit on all bytes but the
 *     last; writers use the shortest form, readers accept up to 10 bytes.
 *  3. WXF tokens: f (count, head, args)  s symbol  S string  B binary string (all: varint
 *     length + bytes, UTF-8 for s and S)  C j i L  8/16/32/64-bit integers  r double
 *     I big integer and R big real (varint length + ASCII digits)  A association of
 *     '-'/':' rules (key, value)  0xC1 packed and 0xC2 numeric array: element type, varint
 *     rank, varint dimensions, elements row-major little-endian. Element types 0x00..0x03
 *     signed 8..64-bit, 0x10..0x13 unsigned (numeric arrays only), 0x22/0x23 real32/64,
 *     0x33/0x34 complex of real32/64.
 *  4. Every top-level expression is one 'E' frame, written when it is complete. A packet is
 *     a top-level function whose head is one of the packet symbols below; a call is
 *     CallPacket[index, {args...}]; replies are bare expressions.
 *  5. Messages (1 terminate, 2 interrupt, 3 abort) may come between any two frames; they go
 *     to the link's handler, on the caller's thread, in order of arrival, from inside the
 *     operations that read or poll the link: each delivers those that came before the next
 *     expression not yet taken (MLNextPacket: before the packet it returns).
 *  6. A reader checks each frame as it arrives (a compressed one as it inflates) and in full
 *     before reporting it. A malformed frame, a frame above -linkmaxframe, or the peer
 *     closing the stream kills the link (one line on stderr for a malformed one). A
 *     well-formed expression of the wrong kind is a read error: MLClearError clears it and
 *     reading goes on at the same place.
 *  7. Writers wait while the peer reads, never for a peer that has stopped reading (nothing
 *     taken for 50 ms): frames queue and go out as it reads. Above 4 MiB owed, MLReady
 *     reports nothing ready and MLNextPacket waits; above -linkmaxframe the link breaks.
 *     Readers read ahead at most 4 MiB of frames not yet taken: past that they read nothing
 *     more until frames are taken, and the transport's flow control stops the peer.
 *
 * Opening: -linkmode connect|listen, -linkprotocol TCPIP|Local|Pipes, -linkname
 * PORT[@HOST] | path | FD | IN,OUT, -linkhost, -linkmaxframe BYTES (default half the physical
 * memory, at most 16 GiB), -linktimeout SECONDS (one deadline for the whole set-up).
 *
 * Conventions: operations return non-zero on success and 0 on failure. Arrays and strings
 * handed out by the get calls stay valid until the matching release call.
 */
#ifndef CIRROVEX_MATHLINK_H
#define CIRROVEX_MATHLINK_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cvx_mlenv* MLENV;
typedef struct cvx_mlink* MLINK;
typedef void (*MLMessageHandler)(MLINK link, int code, int arg);
typedef MLMessageHandler MLMessageHandlerObject;

/* Packet numbers: what MLNextPacket returns for each packet head. */
enum {
    ILLEGALPKT = 0,
    INPUTPKT = 1,
    TEXTPKT = 2,
    RETURNPKT = 3,
    RETURNTEXTPKT = 4,
    MESSAGEPKT = 5,
    MENUPKT = 6,
    CALLPKT = 7,
    INPUTNAMEPKT = 8,
    OUTPUTNAMEPKT = 9,
    SYNTAXPKT = 10,
    DISPLAYPKT = 11,
    DISPLAYENDPKT = 12,
    EVALUATEPKT = 13,
    ENTERTEXTPKT = 14,
    ENTEREXPRPKT = 15,
    RETURNEXPRPKT = 16,
    SUSPENDPKT = 17,
    RESUMEPKT = 18,
    BEGINDLGPKT = 19,
    ENDDLGPKT = 20,
    INPUTSTRPKT = 21
};

/* Message codes. */
enum { MLTerminateMessage = 1, MLInterruptMessage = 2, MLAbortMessage = 3 };

/* Kinds of the next incoming token (MLGetNext). */
enum {
    MLTKERR = 0,     /* none: an error (also the end of the expression) */
    MLTKSTR = 34,    /* string */
    MLTKSYM = 35,    /* symbol */
    MLTKREAL = 42,   /* machine or big real */
    MLTKINT = 43,    /* integer of any width or big integer */
    MLTKASSOC = 65,  /* association */
    MLTKBINARY = 66, /* binary string */
    MLTKFUNC = 70,   /* function (also a List level of an array being read element-wise) */
    MLTKARRAY = 193  /* packed or numeric array */
};

/* Error codes (MLError, MLOpenArgcArgv). Once set, every call on the link fails until
 * MLClearError. MLEGET, MLEPUT, MLENEXTPACKET and MLEGETENDPACKET are cleared by it; the
 * others mean the link is unusable. */
enum {
    MLEOK = 0,
    MLEUNKNOWN = 1,
    MLEINIT = 2,         /* no environment */
    MLEMEM = 3,          /* out of memory */
    MLEARGS = 4,         /* bad or unknown option value */
    MLENONAME = 5,       /* no link name */
    MLEBADPORT = 6,      /* bad port */
    MLEBADHOST = 7,      /* host not found */
    MLEREFUSED = 8,      /* connection refused */
    MLEADDRINUSE = 9,    /* listen address in use */
    MLETIMEOUT = 10,     /* peer did not come or sent no preamble in time */
    MLEPREAMBLE = 11,    /* wrong preamble */
    MLECLOSED = 12,      /* peer closed the link */
    MLEOVERSIZE = 13,    /* frame, inflated document or queued output above the limit */
    MLEMALFORMED = 14,   /* malformed frame or document */
    MLEIO = 15,          /* transport failure */
    MLEGET = 16,         /* read error: not what was asked for */
    MLEPUT = 17,         /* put error: out of sequence or invalid data */
    MLEAUTH = 18,        /* the peer could not prove the link secret (TCPIP) */
    MLENEXTPACKET = 22,  /* MLNextPacket while the current packet has unread data */
    MLEGETENDPACKET = 24 /* MLGetNext past the end of the expression */
};

/* MLReadyParallel's answers besides a link's index. */
enum { MLREADYPARALLELERROR = -1, MLREADYPARALLELTIMEDOUT = -2 };
typedef struct {
    long tv_sec;
    long tv_usec;
} mltimeval;

/* Element types of packed (0xC1) and numeric (0xC2) arrays. */
enum {
    MLINT8 = 0x00,
    MLINT16 = 0x01,
    MLINT32 = 0x02,
    MLINT64 = 0x03,
    MLUINT8 = 0x10,
    MLUINT16 = 0x11,
    MLUINT32 = 0x12,
    MLUINT64 = 0x13,
    MLREAL32 = 0x22,
    MLREAL64 = 0x23,
    MLCOMPLEX64 = 0x33,
    MLCOMPLEX128 = 0x34
};
enum { MLPACKEDARRAY = 0xC1, MLNUMERICARRAY = 0xC2 };

/* ---- Environment and link ---- */
MLENV MLInitialize(void* parameters);
void MLDeinitialize(MLENV env);
MLINK MLOpenArgcArgv(MLENV env, int argc, char** argv, int* error);
int MLConnect(MLINK link); /* any failure is also one line on stderr */
void MLClose(MLINK link);  /* sends what is owed while the peer reads; gives up after 1 s idle */
const char* MLErrorString(MLENV env, int code);
int MLAlert(MLENV env, const char* text);
const char* MLLinkName(MLINK link); /* e.g. "41234@127.0.0.1" once bound */
void MLSetMessageHandler(MLINK link, MLMessageHandlerObject handler);

/* ---- Packets and state ---- */
/* Non-zero when an expression can be read without waiting (none while over 4 MiB are owed to
 * the peer), or when the link is closed or broken. */
int MLReady(MLINK link);
/* The descriptor to wait on for incoming data (poll for reading); -1 when the link has none
 * to offer (not connected, input ended, or broken) or while bytes are still owed to the peer
 * (then call again after a short sleep: they go out from the link calls). */
int MLLinkDescriptor(MLINK link);
/* Waits up to `timeout` for one of the n links to have an expression ready (MLReady) or some
 * bytes (a message, part of a packet) newly arrived: the index of the first such link,
 * MLREADYPARALLELTIMEDOUT, or MLREADYPARALLELERROR. */
int MLReadyParallel(MLENV env, MLINK* links, int n, mltimeval timeout);
/* The type of the next packet, its head read. Fails (MLENEXTPACKET) while the current packet
 * has unread data: skip it with MLNewPacket first. */
int MLNextPacket(MLINK link);
int MLNewPacket(MLINK link);
int MLEndPacket(MLINK link);
int MLFlush(MLINK link); /* sends queued frames while the peer reads; never waits on one that
                            has stopped reading (the rest goes out as it reads) */
int MLError(MLINK link);
int MLClearError(MLINK link);
const char* MLErrorMessage(MLINK link); /* detailed text of the link's current error */

/* ---- Reading ---- */
/* Goes to the next object and returns its kind; the get calls then read that object. A second
 * MLGetNext without a get in between skips it. Past the end of the expression: MLTKERR and the
 * error MLEGETENDPACKET. */
int MLGetNext(MLINK link);
int MLGetInteger(MLINK link, int* value);
int MLGetInteger64(MLINK link, long long* value);
int MLGetReal32(MLINK link, float* value);
int MLGetReal64(MLINK link, double* value);
int MLGetString(MLINK link, const char** text); /* UTF-8, zero-terminated */
int MLGetSymbol(MLINK link, const char** name);
void MLReleaseString(MLINK link, const char* text);
void MLReleaseSymbol(MLINK link, const char* name);
int MLGetByteString(MLINK link, const unsigned char** bytes, int* length); /* binary string */
void MLReleaseByteString(MLINK link, const unsigned char* bytes, int length);
int MLGetFunction(MLINK link, const char** head, int* count); /* head must be a symbol */
int MLCheckFunction(MLINK link, const char* head, long* count);
int MLGetReal32List(MLINK link, float** data, int* length);
int MLGetReal32Array(MLINK link, float** data, int** dims, char*** heads, int* depth);
int MLGetByteArray(MLINK link, unsigned char** data, int** dims, char*** heads, int* depth);
void MLReleaseReal32List(MLINK link, float* data, int length);
void MLReleaseReal32Array(MLINK link, float* data, int* dims, char** heads, int depth);
void MLReleaseByteArray(MLINK link, unsigned char* data, int* dims, char** heads, int depth);

/* ---- Writing ---- */
int MLPutFunction(MLINK link, const char* head, int count);
int MLPutSymbol(MLINK link, const char* name);
int MLPutString(MLINK link, const char* text); /* UTF-8 */
int MLPutInteger(MLINK link, int value);
int MLPutInteger32(MLINK link, int value);
int MLPutInteger64(MLINK link, long long value);
int MLPutIntegerList(MLINK link, const int* values, int count);
int MLPutReal32(MLINK link, float value);
int MLPutReal64(MLINK link, double value);
int MLPutBigInteger(MLINK link, const char* digits); /* e.g. "-123456789012345678901234" */
int MLPutBigReal(MLINK link, const char* text);      /* e.g. "3.14159265358979323846`20." */
int MLPutByteString(MLINK link, const unsigned char* bytes, int length);
int MLPutAssociation(MLINK link, int rules);
int MLPutRule(MLINK link, int delayed); /* then the key and the value */
/* An array as one packed (MLPACKEDARRAY) or numeric (MLNUMERICARRAY) array token; data holds
 * the elements row-major in the host's (little-endian) layout. */
int MLPutArray(MLINK link, int form, int type, const void* data, const int* dims, int depth);
/* heads: null, or "List" at every level (the array goes out as one numeric array of bytes). */
int MLPutByteArray(MLINK link, const unsigned char* data, const int* dims, const char** heads,
                   int depth);
int MLPutReal32Array(MLINK link, const float* data, const int* dims, int depth);
int MLPutMessage(MLINK link, int code, int arg);           /* a message frame, sent at once */
int MLTransferExpression(MLINK destination, MLINK source); /* destination may be source */

/* A string in pieces: MLPutNext(MLTKSTR), MLPut7BitCount, then MLPut7BitCharacters per piece. */
int MLPutNext(MLINK link, int kind);
int MLPut7BitCount(MLINK link, int characters, int bytes);
int MLPut7BitCharacters(MLINK link, int charactersLeft, const char* piece, int bytes,
                        int characters);
/* Moves *cursor on by up to n UTF-8 characters, not past end; returns how many were left over. */
int MLCharacterOffset(const char** cursor, const char* end, int n);

#ifdef __cplusplus
}
#endif

#endif
