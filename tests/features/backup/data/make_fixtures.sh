#!/bin/sh
# Makes the backup fixtures with the openssl command line only, independently of Kavrel's code:
#   salted_backup.tgx  password "correct horse 7", salt 00..0f (PBKDF2-HMAC-SHA256, 150000 rounds)
#   legacy_backup.tgx  no salt, key = SHA-256 of the default legacy key text
# Run from this folder; needs openssl and python3 (for JSON string quoting only).
set -eu
PAYLOAD='{"app":"Kavrel","version":2,"exported_at":"2024-05-01T21:15:03.123456","data":{"orders":{"orders_2024_04":{"ORD-240430-AB12CD-001":{"orderId":"ORD-240430-AB12CD-001","total":472.5,"status":"paid","customer":"Ravi ₹"}},"orders_2024_05":{"ORD-240501-AB12CD-001":{"orderId":"ORD-240501-AB12CD-001","total":1e2,"lines":[1,2.50,"x\"y"]}}},"active_orders":{"ORD-240501-AB12CD-002":{"orderId":"ORD-240501-AB12CD-002","status":"open"}},"products":{"p-1":{"id":"p-1","name":"Masala Dosa","price":90.0}},"customCategories":{"list":["Tiffin","Drinks"]},"metadata":{"orders_boxes":["orders_2024_04","orders_2024_05"],"stable_device_id":"AB12CD-from-backup","pending_post_update_refresh":true,"last_sequence":"42"},"dailySummary":{"2024-05-01":{"total":100,"count":1}}}}'

make() { # $1 file, $2 key hex, $3 salt member ("" for none)
    IV=101112131415161718191a1b1c1d1e1f
    CHECKSUM=$(printf '%s' "$PAYLOAD" | openssl dgst -sha256 -r | cut -d' ' -f1)
    QUOTED=$(printf '%s' "$PAYLOAD" | python3 -c 'import json,sys; print(json.dumps(sys.stdin.read(), ensure_ascii=False), end="")')
    DATA=$(printf '{"checksum":"%s","payload":%s}' "$CHECKSUM" "$QUOTED" |
        openssl enc -aes-256-cbc -K "$2" -iv "$IV" | openssl base64 -A)
    IVB64=$(printf '%s' "$IV" | xxd -r -p | openssl base64 -A)
    printf '{%s"iv":"%s","data":"%s"}' "$3" "$IVB64" "$DATA" > "$1"
}

SALT=000102030405060708090a0b0c0d0e0f
KEY=$(openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt 'pass:correct horse 7' \
    -kdfopt hexsalt:$SALT -kdfopt iter:150000 PBKDF2 | tr -d ':')
SALTB64=$(printf '%s' "$SALT" | xxd -r -p | openssl base64 -A)
make salted_backup.tgx "$KEY" "\"salt\":\"$SALTB64\","

LEGACY=$(printf '%s' 'kavrel_backups_key' | openssl dgst -sha256 -r | cut -d' ' -f1)
make legacy_backup.tgx "$LEGACY" ""
