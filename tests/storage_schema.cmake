velmora_test(storage_schema_test storage_schema_test.cpp storage_query.h TIMEOUT 120)
