/*
 * The vendor link library's C interface, as far as the program uses it: each function, type and
 * constant with the signature its public reference pages document, written here in our own
 * words (no vendor header was read or copied). The program's link code is compiled against
 * this header in place of ours (target vendor_api_check, compile only), so that a call which
 * would not compile against the vendor's header fails the build here: an int* where the
 * vendor takes a long*, a missing argument, a name the vendor does not have (MLTKERROR,
 * MLLinkDescriptor), or one of ours that the vendor's header declares otherwise.
 *
 * Constant values the program never relies on are given placeholder values; the program
 * compares against these names only.
 */
#ifndef CIRROVEX_VENDOR_API_CHECK_H
#define CIRROVEX_VENDOR_API_CHECK_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vendor_env_opaque* MLENV;
typedef struct vendor_link_opaque* MLINK;
typedef struct vendor_env_parameter_opaque* MLEnvironmentParameter;
typedef void (*MLMessageHandlerObject)(MLINK, int, int);
typedef long mldlg_result;
typedef long wsint64_check; /* the 64-bit integer type on Linux x86-64 */
typedef struct {
    unsigned long tv_sec;
    unsigned long tv_usec;
} mltimeval;

enum { ILLEGALPKT = 0, CALLPKT = 7, SUSPENDPKT = 17, RESUMEPKT = 18 };
enum { MLTKERR = 0, MLTKSTR = 34 };
enum { MLEOK = 0 };
enum { MLTerminateMessage = 1, MLInterruptMessage = 2, MLAbortMessage = 3 };
enum { MLREADYPARALLELERROR = -101, MLREADYPARALLELTIMEDOUT = -102 }; /* placeholders */

/* Environment and link. */
MLENV MLInitialize(MLEnvironmentParameter parameters);
void MLDeinitialize(MLENV env);
MLINK MLOpenArgcArgv(MLENV env, int argc, char** argv, int* error);
const char* MLErrorString(MLENV env, long error);
mldlg_result MLAlert(MLENV env, const char* text);
int MLSetMessageHandler(MLINK link, MLMessageHandlerObject handler);
int MLConnect(MLINK link);
void MLClose(MLINK link);

/* Packets and state. */
int MLReady(MLINK link);
int MLReadyParallel(MLENV env, MLINK* links, int n, mltimeval timeout);
int MLNextPacket(MLINK link);
int MLNewPacket(MLINK link);
int MLEndPacket(MLINK link);
int MLFlush(MLINK link);
int MLError(MLINK link);
int MLClearError(MLINK link);

/* Reading. */
int MLGetNext(MLINK link);
int MLGetInteger(MLINK link, int* value);
int MLGetReal32(MLINK link, float* value);
int MLGetString(MLINK link, const char** text);
void MLReleaseString(MLINK link, const char* text);
int MLGetSymbol(MLINK link, const char** name);
void MLReleaseSymbol(MLINK link, const char* name);
int MLCheckFunction(MLINK link, const char* head, long* count);
int MLGetReal32List(MLINK link, float** data, int* count);
void MLReleaseReal32List(MLINK link, float* data, int count);
int MLGetReal32Array(MLINK link, float** data, int** dims, char*** heads, int* depth);
void MLReleaseReal32Array(MLINK link, float* data, int* dims, char** heads, int depth);
int MLGetByteArray(MLINK link, unsigned char** data, int** dims, char*** heads, int* depth);
void MLReleaseByteArray(MLINK link, unsigned char* data, int* dims, char** heads, int depth);

/* Writing. */
int MLPutFunction(MLINK link, const char* head, int count);
int MLPutSymbol(MLINK link, const char* name);
int MLPutString(MLINK link, const char* text);
int MLPutInteger(MLINK link, int value);
int MLPutInteger32(MLINK link, int value);
int MLPutInteger64(MLINK link, wsint64_check value);
int MLPutIntegerList(MLINK link, const int* values, long count);
int MLPutReal32(MLINK link, double value);
int MLPutByteArray(MLINK link, const unsigned char* data, const int* dims, const char** heads,
                   int depth);
int MLTransferExpression(MLINK destination, MLINK source);
int MLPutNext(MLINK link, int type);
int MLPut7BitCount(MLINK link, long count, long size);
int MLPut7BitCharacters(MLINK link, long charsLeft, const char* bytes, long nbytes, long charsNow);
long MLCharacterOffset(const char** start, const char* end, long n);

/* Declared by the vendor's header for programs made from templates: the program must not
 * define its own routines or flags under these names. */
int MLAnswer(MLINK link);
int MLDoCallPacket(MLINK link);
void MLDefaultHandler(MLINK link, int code, int arg);
extern int MLAbort, MLDone;

#ifdef __cplusplus
}
#endif

#endif
