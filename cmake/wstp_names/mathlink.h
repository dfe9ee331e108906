/* For a vendor kit that has only the WSTP header: the MathLink names the program uses, mapped
 * onto their WSTP successors (the vendor documents a WS name for every ML one). Exactly the
 * names in tests/vendor_api/mathlink.h; add one here when the link code uses a new one. */
#ifndef CIRROVEX_WSTP_NAMES_H
#define CIRROVEX_WSTP_NAMES_H

#include <wstp.h>

#define MLENV WSENV
#define MLINK WSLINK
#define MLMessageHandlerObject WSMessageHandlerObject
#define mltimeval wstimeval

#define MLTKERR WSTKERR
#define MLTKSTR WSTKSTR
#define MLEOK WSEOK
#define MLTerminateMessage WSTerminateMessage
#define MLInterruptMessage WSInterruptMessage
#define MLAbortMessage WSAbortMessage
#define MLREADYPARALLELERROR WSREADYPARALLELERROR
#define MLREADYPARALLELTIMEDOUT WSREADYPARALLELTIMEDOUT

#define MLInitialize WSInitialize
#define MLDeinitialize WSDeinitialize
#define MLOpenArgcArgv WSOpenArgcArgv
#define MLErrorString WSErrorString
#define MLAlert WSAlert
#define MLSetMessageHandler WSSetMessageHandler
#define MLConnect WSConnect
#define MLClose WSClose

#define MLReady WSReady
#define MLReadyParallel WSReadyParallel
#define MLNextPacket WSNextPacket
#define MLNewPacket WSNewPacket
#define MLEndPacket WSEndPacket
#define MLFlush WSFlush
#define MLError WSError
#define MLClearError WSClearError

#define MLGetNext WSGetNext
#define MLGetInteger WSGetInteger
#define MLGetReal32 WSGetReal32
#define MLGetString WSGetString
#define MLReleaseString WSReleaseString
#define MLGetSymbol WSGetSymbol
#define MLReleaseSymbol WSReleaseSymbol
#define MLCheckFunction WSCheckFunction
#define MLGetReal32List WSGetReal32List
#define MLReleaseReal32List WSReleaseReal32List
#define MLGetReal32Array WSGetReal32Array
#define MLReleaseReal32Array WSReleaseReal32Array
#define MLGetByteArray WSGetByteArray
#define MLReleaseByteArray WSReleaseByteArray

#define MLPutFunction WSPutFunction
#define MLPutSymbol WSPutSymbol
#define MLPutString WSPutString
#define MLPutInteger WSPutInteger
#define MLPutInteger32 WSPutInteger32
#define MLPutInteger64 WSPutInteger64
#define MLPutIntegerList WSPutIntegerList
#define MLPutReal32 WSPutReal32
#define MLPutByteArray WSPutByteArray
#define MLTransferExpression WSTransferExpression
#define MLPutNext WSPutNext
#define MLPut7BitCount WSPut7BitCount
#define MLPut7BitCharacters WSPut7BitCharacters
#define MLCharacterOffset WSCharacterOffset

#endif
