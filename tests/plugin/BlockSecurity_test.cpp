// The shared block as the plug-in makes it when it comes first: an access
// list of the current user and the local system, nobody else.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrvaQTClient.h"

namespace {

// Checks who may open the named section that the client creates. The client stays alive for the
// whole test, so its section can be opened a second time by name and its access list read back.
// Each entry is then compared with the SID taken from the process token and with the well-known
// SID of the local system.
TEST(BlockSecurity, OnlyTheUserAndTheSystemGetIn) {
  // The name must be free, or the client could join a block whose access list somebody else chose.
  ASSERT_EQ(nullptr, OpenFileMappingW(FILE_MAP_READ, FALSE, L"Local\\Talvex-OrvaQT")) << "a block exists already";
  OrvaQTClient client;
  ASSERT_TRUE(client.HasBlock());
  EXPECT_STREQ(L"Local\\Talvex-OrvaQT", client.MappingName());
  // READ_CONTROL is what lets GetSecurityInfo read the access list through this handle.
  HANDLE section = OpenFileMappingW(READ_CONTROL | FILE_MAP_READ, FALSE, L"Local\\Talvex-OrvaQT");
  ASSERT_NE(nullptr, section);

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            GetSecurityInfo(section, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor));
  // Windows treats a null list as access for everybody, while an empty list admits nobody.
  ASSERT_NE(nullptr, dacl) << "never a null access list";

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  // This call is meant to fail: with no buffer it only reports the size needed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);
  // The SID lies inside the user vector, which therefore has to outlive the loop below.
  PSID userSid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  BYTE systemBuffer[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof systemBuffer;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, systemBuffer, &systemSize));

  // With exactly two entries and both flags required, two entries for the same account would leave
  // one flag false.
  ASSERT_EQ(2u, dacl->AceCount);
  bool sawUser = false, sawSystem = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    ASSERT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType) << "entry " << i;
    // The SID is stored in place at the end of the entry, so the address of SidStart is the SID
    // itself.
    PSID sid = &ace->SidStart;
    // Generic rights may be kept as given or mapped to the section's own.
    bool readWrite = (ace->Mask & GENERIC_ALL) || (ace->Mask & (FILE_MAP_READ | FILE_MAP_WRITE)) ==
                                                      (FILE_MAP_READ | FILE_MAP_WRITE);
    // A mask with FILE_MAP_READ alone gives 4 where 6 is needed and fails; GENERIC_ALL passes by
    // the first test.
    EXPECT_TRUE(readWrite) << "entry " << i << " mask " << std::hex << ace->Mask;
    if (EqualSid(sid, userSid)) sawUser = true;
    else if (EqualSid(sid, systemBuffer)) sawSystem = true;
    else ADD_FAILURE() << "entry " << i << " admits someone else";
  }
  EXPECT_TRUE(sawUser);
  EXPECT_TRUE(sawSystem);
  LocalFree(descriptor);
  CloseHandle(section);
}

}  // namespace
