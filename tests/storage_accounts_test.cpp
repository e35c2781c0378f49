// Accounts: sign-in, creation, listing, order assignments and the stored password form.
#include <openssl/evp.h>

#include <QByteArray>

#include <regex>
#include <string>
#include <vector>

#include "database.h"
#include "database/password.h"
#include "storage_query.h"
#include "test_support.h"

using velmora_test::SqlRow;

namespace {

// Accounts fixture: from the tests below, an account "admin" with password "admin" already has id
// 1. make_user(name) gives the password "pw-" followed by the name. Hashing runs at a lowered
// count of 1000 unless a test changes it.
class AccountsTest : public velmora_test::EngineWithAdminTest {
protected:
    // The name is pasted into the SQL text, so callers pass only names without a single quote. A
    // missing account yields "<no account>", which never equals a real stored hash.
    std::string stored_password(const std::string& username) const {
        return db_value("SELECT password FROM users WHERE username = '" + username + "'")
            .value_or("<no account>");
    }
};

// Sign-in compares name and password byte for byte, with no trimming or case folding. A second
// account, whose password ends in the other's name, checks that one account's password never opens
// another.
TEST_P(AccountsTest, SignInMatchesNameAndPasswordExactly) {
    const auto ana = make_user("ana");  // password "pw-ana"
    make_user("Ana Maria", "admin");
    struct Case {
        const char* username;
        const char* password;
        bool signs_in;
    };
    const Case cases[] = {
        {"ana", "pw-ana", true},
        {"ana", "pw-an", false},
        {"ana", "pw-ana ", false},
        {"ana", "PW-ANA", false},
        {"ana", "", false},
        {"Ana", "pw-ana", false},
        {"ANA", "pw-ana", false},
        {"ana ", "pw-ana", false},
        {" ana", "pw-ana", false},
        {"nadie", "pw-ana", false},
        {"", "", false},
        {"ana", "pw-Ana Maria", false},
        {"Ana Maria", "pw-Ana Maria", true},
    };
    // Every case runs on the same two accounts, and the message names the failing pair.
    for (const auto& c : cases) {
        const auto user = database::verify_login(c.username, c.password);
        EXPECT_EQ(user.has_value(), c.signs_in) << "'" << c.username << "' / '" << c.password << "'";
    }
    // Beyond a yes or no, a successful sign-in returns the account's own id, exact name and role.
    const auto user = database::verify_login("ana", "pw-ana");
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->id, ana);
    EXPECT_EQ(user->username, "ana");
    EXPECT_EQ(user->role, "user");
    EXPECT_EQ(database::verify_login("Ana Maria", "pw-Ana Maria")->role, "admin");
}

// A duplicate name must make create_user return false without writing anything, so the existing
// account keeps its hash, role and password.
TEST_P(AccountsTest, TakenUserNameIsRefusedAndTheOtherAccountIsUntouched) {
    make_user("ana");
    const std::string before = stored_password("ana");
    const auto users_before = database::get_users();

    // The snapshot covers everything stored, so even a partial write or a used-up id would make it
    // differ.
    const std::string stored_before = db_snapshot();
    EXPECT_FALSE(database::create_user("ana", "otra clave", "admin"));
    EXPECT_EQ(db_snapshot(), stored_before) << "a refused account changed what is stored";
    EXPECT_EQ(stored_password("ana"), before);
    const auto ana = database::verify_login("ana", "pw-ana");
    ASSERT_TRUE(ana.has_value());
    EXPECT_EQ(ana->role, "user");
    EXPECT_FALSE(database::verify_login("ana", "otra clave").has_value());
    ASSERT_EQ(database::get_users().size(), users_before.size());

    // Names that differ in case or by a space are other names.
    EXPECT_TRUE(database::create_user("Ana", "x", "user"));
    // A trailing space makes a distinct name, just as a different case does. Both new accounts
    // coexist with "ana".
    EXPECT_TRUE(database::create_user("ana ", "y", "user"));
    EXPECT_TRUE(database::verify_login("Ana", "x").has_value());
    EXPECT_TRUE(database::verify_login("ana ", "y").has_value());
    EXPECT_TRUE(database::verify_login("ana", "pw-ana").has_value());
}

// Each account gets its own salt, so an equal password never yields an equal stored text, and each
// still verifies against its own salt.
TEST_P(AccountsTest, SamePasswordGivesDifferentStoredTextsAndBothSignIn) {
    ASSERT_TRUE(database::create_user("uno", "compartida", "user"));
    ASSERT_TRUE(database::create_user("dos", "compartida", "user"));
    const std::string a = stored_password("uno");
    const std::string b = stored_password("dos");
    EXPECT_NE(a, b);
    const auto pa = database::password::parse(a);
    const auto pb = database::password::parse(b);
    ASSERT_TRUE(pa && pb);
    EXPECT_NE(pa->salt, pb->salt);
    EXPECT_TRUE(database::verify_login("uno", "compartida").has_value());
    EXPECT_TRUE(database::verify_login("dos", "compartida").has_value());
}

// assign_oc stores each (user, order) pair once, however often it is called. The summary counts
// only 2 orders because the pair pointing at 999 has no order row to list.
TEST_P(AccountsTest, AssigningTheSamePairTwiceKeepsOneRow) {
    const auto ana = make_user("ana");
    const auto oc1 = make_order("OC-1");
    const auto oc2 = make_order("OC-2");
    database::assign_oc(ana, oc1);
    database::assign_oc(ana, oc1);
    database::assign_oc(ana, oc2);
    // Neither side is checked: an assignment to an order that does not exist is stored too.
    database::assign_oc(ana, 999);
    EXPECT_EQ(db_query("SELECT user_id, purchase_order_id FROM user_assignments ORDER BY 1, 2"),
              (std::vector<SqlRow>{{std::to_string(ana), std::to_string(oc1)},
                                   {std::to_string(ana), std::to_string(oc2)},
                                   {std::to_string(ana), "999"}}));
    EXPECT_EQ(database::get_purchase_orders_summary(ana).size(), 2u);
}

// Deleting ids 3 and 4 leaves gaps, and renaming id 2 to "zeta" makes name order (admin, dora,
// zeta) differ from id order (admin, zeta, dora). The list must follow id order.
TEST_P(AccountsTest, UsersAreListedByIdAndIdsAreNeverReused) {
    // admin is 1; ana 2, bea 3, ciro 4, dora 5.
    for (const char* name : {"ana", "bea", "ciro", "dora"}) {
        make_user(name);
    }
    raw_sql("DELETE FROM users WHERE id IN (3, 4)");
    // Rows stored out of id order must still come back in id order.
    raw_sql("UPDATE users SET username = 'zeta' WHERE id = 2");
    const auto users = database::get_users();
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].id, 1);
    EXPECT_EQ(users[0].username, "admin");
    EXPECT_EQ(users[0].role, "admin");
    EXPECT_EQ(users[1].id, 2);
    EXPECT_EQ(users[1].username, "zeta");
    EXPECT_EQ(users[2].id, 5);
    EXPECT_EQ(users[2].username, "dora");

    // The largest id so far was 5, even though it was deleted in between.
    raw_sql("DELETE FROM users WHERE id = 5");
    // With 5 deleted, the next id is 6 and not 5, so ids keep climbing past deleted rows.
    EXPECT_EQ(make_user("eli"), 6);
}

// Unlike AccountsTest, this fixture starts with no admin account.
class EmptyDatabaseTest : public velmora_test::EngineTest {};

// init_db on an empty store creates no account, so even "admin" with an empty password cannot sign
// in.
TEST_P(EmptyDatabaseTest, NoAccountsGivesAnEmptyListAndNoSignIn) {
    database::init_db();
    EXPECT_TRUE(database::get_users().empty());
    EXPECT_FALSE(database::verify_login("admin", "").has_value());
}

// The stored form: pbkdf2_sha256$<iterations>$<16-byte salt, base64>$<32-byte key, base64>,
// where the key is PBKDF2-HMAC-SHA256 of the password's UTF-8 bytes with that salt and count.
class PasswordHashTest : public AccountsTest {
protected:
    // EVP_DecodeBlock writes 3 bytes for every 4 characters, padding included, so the trailing '='
    // count is subtracted. A 24-character salt ending "==" decodes to 18 bytes, minus 2 gives 16.
    // A 44-character key ending "=" gives 33 - 1 = 32. A negative result from invalid input yields
    // an empty vector.
    static std::vector<unsigned char> decode(const std::string& b64) {
        std::vector<unsigned char> out(b64.size() / 4 * 3);
        const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(b64.data()),
                                      static_cast<int>(b64.size()));
        out.resize(n < 0 ? 0 : static_cast<std::size_t>(n) - (b64.size() - b64.find_last_not_of('=') - 1));
        return out;
    }

    // Checks the layout and recomputes the key independently from the stored salt and count.
    void expect_hash_of(const std::string& stored, const std::string& password, unsigned long iterations) {
        // 22 characters plus "==" is exactly 16 bytes, and 43 plus "=" is 32. regex_match must
        // cover the whole text, so extra fields or a trailing newline fail. The count must start
        // with 1 to 9, which rules out zero and leading zeros.
        static const std::regex form(
            R"(pbkdf2_sha256\$([1-9][0-9]*)\$([A-Za-z0-9+/]{22}==)\$([A-Za-z0-9+/]{43}=))");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(stored, m, form)) << stored;
        EXPECT_EQ(std::stoul(m[1].str()), iterations);
        const auto salt = decode(m[2].str());
        const auto key = decode(m[3].str());
        ASSERT_EQ(salt.size(), 16u);
        ASSERT_EQ(key.size(), 32u);
        std::vector<unsigned char> expected(32);
        // The key is derived again here with OpenSSL from the raw bytes of the std::string (UTF-8
        // in this source), independent of the code under test. PKCS5_PBKDF2_HMAC returns 1 on
        // success.
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                                    static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                                    32, expected.data()),
                  1);
        EXPECT_EQ(key, expected) << "stored key is not PBKDF2-HMAC-SHA256 of the password";
    }
};

// A password with accented letters, an emoji and a '$' shows that the field separator inside a
// password is harmless. The admin hash made by the fixture is checked the same way.
TEST_P(PasswordHashTest, StoredTextIsPbkdf2Sha256OfTheUtf8Password) {
    const std::string password = "contraseña ñ 🔑 $ larga";
    ASSERT_TRUE(database::create_user("ana", password, "user"));
    expect_hash_of(stored_password("ana"), password, database::password::iterations());
    expect_hash_of(stored_password("admin"), "admin", database::password::iterations());
}

// This raises the count to the production value of 1,000,000 for this one account. The test checks
// that the count is written into the stored text and that sign-in recomputes with it.
TEST_P(PasswordHashTest, ProductionWorkFactorIsRecordedAndVerifies) {
    database::password::set_iterations_for_testing(database::password::kIterations);
    ASSERT_EQ(database::password::kIterations, 1'000'000u);
    ASSERT_TRUE(database::create_user("real", "clave real", "user"));
    expect_hash_of(stored_password("real"), "clave real", 1'000'000);
    EXPECT_TRUE(database::verify_login("real", "clave real").has_value());
    EXPECT_FALSE(database::verify_login("real", "clave rea").has_value());
}

// Verification reads the count from each stored text, not from the current setting, so hashes made
// at 1000 and at 2000 both verify after the change.
TEST_P(PasswordHashTest, HashesMadeWithAnotherCountStillVerify) {
    make_user("vieja");  // made with the lowered count of the fixture
    database::password::set_iterations_for_testing(2000);
    make_user("nueva");
    EXPECT_NE(stored_password("vieja").find("$1000$"), std::string::npos);
    EXPECT_NE(stored_password("nueva").find("$2000$"), std::string::npos);
    EXPECT_TRUE(database::verify_login("vieja", "pw-vieja").has_value());
    EXPECT_TRUE(database::verify_login("nueva", "pw-nueva").has_value());
}

// Stored values that are not a complete password hash: a login with them fails cleanly (no
// crash, no endless derivation). At the next start a value without the scheme marker is a plain
// password from an earlier version and is hashed, so its literal text becomes the password; a
// marked value that does not parse is a damaged hash and is left as it is, refusing every login,
// rather than turning text that anyone reading the file can see into the account's password.
TEST_P(PasswordHashTest, MalformedStoredValuesFailSignInAndOnlyUnmarkedOnesBecomePasswords) {
    make_user("x");
    const std::string good = stored_password("x");
    // The good hash splits on '$' into four fields: marker, count, salt and key.
    const auto parts = [&] {
        std::vector<std::string> p;
        std::size_t start = 0;
        for (std::size_t pos; (pos = good.find('$', start)) != std::string::npos; start = pos + 1) {
            p.push_back(good.substr(start, pos - start));
        }
        p.push_back(good.substr(start));
        return p;
    }();
    ASSERT_EQ(parts.size(), 4u) << good;
    const std::string& salt = parts[2];
    const std::string& key = parts[3];
    // join rebuilds a hash with one field swapped, so each case breaks exactly one part of an
    // otherwise valid text.
    const auto join = [](const std::string& a, const std::string& b, const std::string& c,
                         const std::string& d) { return a + "$" + b + "$" + c + "$" + d; };
    const std::string salt15 = "AAAAAAAAAAAAAAAAAAAA";               // 15 bytes
    const std::string salt17 = "AAAAAAAAAAAAAAAAAAAAAA8=";           // 17 bytes
    const std::string salt_stray_bits = "AAAAAAAAAAAAAAAAAAAAAB==";  // 16 bytes, non-canonical
    struct Case {
        const char* label;
        std::string value;
        bool marked;
    };
    // "marked" means the value begins with "pbkdf2_sha256$", marker and dollar together. That is
    // why "marker only" and a marker in capitals or after a space count as unmarked.
    const std::vector<Case> malformed = {
        {"truncated key", good.substr(0, good.size() - 5), true},
        {"truncated after marker", "pbkdf2_sha256$", true},
        {"iterations 0", join(parts[0], "0", salt, key), true},
        {"iterations 999999999999", join(parts[0], "999999999999", salt, key), true},
        {"iterations 4294967297", join(parts[0], "4294967297", salt, key), true},
        {"iterations above the ceiling", join(parts[0], "10000001", salt, key), true},
        {"iterations negative", join(parts[0], "-1000", salt, key), true},
        {"iterations with leading zero", join(parts[0], "01000", salt, key), true},
        {"iterations not a number", join(parts[0], "1e3", salt, key), true},
        {"iterations empty", join(parts[0], "", salt, key), true},
        {"salt not base64", join(parts[0], parts[1], "!!!!!!!!!!!!!!!!!!!!!!==", key), true},
        {"salt 15 bytes", join(parts[0], parts[1], salt15, key), true},
        {"salt 17 bytes", join(parts[0], parts[1], salt17, key), true},
        {"salt padding bits set", join(parts[0], parts[1], salt_stray_bits, key), true},
        {"salt with a space", join(parts[0], parts[1], std::string(" ").append(salt, 1), key), true},
        {"key 31 bytes", join(parts[0], parts[1], salt, key.substr(0, 40) + "AA=="), true},
        {"key empty", join(parts[0], parts[1], salt, ""), true},
        {"fifth field", good + "$extra", true},
        {"newline at end", good + "\n", true},
        {"marker only", "pbkdf2_sha256", false},
        {"empty", "", false},
        {"other marker", join("pbkdf2_sha1", parts[1], salt, key), false},
        {"marker in capitals", join("PBKDF2_SHA256", parts[1], salt, key), false},
        {"space before marker", " " + good, false},
    };

    // Texts here are appended, not prepended: GCC 12's -Wrestrict misreads "m" + std::to_string(i)
    // (and " " + salt.substr(1) above) in a Release build.
    const auto account_name = [](std::size_t i) { return std::string("m").append(std::to_string(i)); };

    // Each malformed value goes into its own account, then one start deals with them all.
    for (std::size_t i = 0; i < malformed.size(); ++i) {
        const auto& [label, value, marked] = malformed[i];
        // Precondition: every case must already be rejected by parse, or it would not test a
        // malformed value.
        ASSERT_FALSE(database::password::parse(value).has_value()) << label;
        const std::string name = account_name(i);
        // The account is created normally, then its stored text is overwritten with the malformed
        // value.
        ASSERT_TRUE(database::create_user(name, "irrelevante", "user"));
        // Bound by hand: some values hold characters that cannot be written into SQL text.
        if (on_server()) {
            velmora_test::server_query(server_conninfo(),
                                       "UPDATE users SET password = $1 WHERE username = $2", {value, name});
        } else {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(db_file().c_str(), &db), SQLITE_OK);
            sqlite3_stmt* stmt = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE users SET password = ? WHERE username = ?", -1, &stmt,
                                         nullptr),
                      SQLITE_OK);
            sqlite3_bind_text(stmt, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
            sqlite3_finalize(stmt);
            sqlite3_close(db);
        }

        // Before any restart, none of these may sign in: the password behind the good hash, the
        // stored text typed as a password, or the password used at creation.
        EXPECT_FALSE(database::verify_login(name, "pw-x").has_value()) << label;
        EXPECT_FALSE(database::verify_login(name, value).has_value()) << label;
        EXPECT_FALSE(database::verify_login(name, "irrelevante").has_value()) << label;
    }

    // One restart applies the start-time treatment to all accounts at once.
    database::init_db();
    for (std::size_t i = 0; i < malformed.size(); ++i) {
        const std::string name = account_name(i);
        const auto& [label, value, marked] = malformed[i];
        // Marked values stay exactly as stored and keep refusing. Unmarked ones are replaced by a
        // real hash of their literal text, so even the "empty" case then signs in with an empty
        // password.
        if (marked) {
            EXPECT_EQ(stored_password(name), value) << label;
            EXPECT_FALSE(database::verify_login(name, value).has_value()) << label;
        } else {
            EXPECT_TRUE(database::password::parse(stored_password(name)).has_value()) << label;
            EXPECT_TRUE(database::verify_login(name, value).has_value()) << label;
        }
        // In every case "pw-x" still fails, even though the marked values were made from the good
        // hash of that password.
        EXPECT_FALSE(database::verify_login(name, "pw-x").has_value()) << label;
    }
    // The well-formed hash was left alone.
    EXPECT_EQ(stored_password("x"), good);
    EXPECT_TRUE(database::verify_login("x", "pw-x").has_value());
}

// Each suite runs once per storage engine, and engine_label names each run.
INSTANTIATE_TEST_SUITE_P(Engines, AccountsTest, velmora_test::kBothEngines, velmora_test::engine_label);
INSTANTIATE_TEST_SUITE_P(Engines, EmptyDatabaseTest, velmora_test::kBothEngines, velmora_test::engine_label);
INSTANTIATE_TEST_SUITE_P(Engines, PasswordHashTest, velmora_test::kBothEngines, velmora_test::engine_label);

}  // namespace
