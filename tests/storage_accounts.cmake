velmora_test(storage_accounts_test storage_accounts_test.cpp storage_query.h SERVER TIMEOUT 120)
