#!/usr/bin/python3
"""Writes the sample call logs under samples/: made-up calls of three made-up
subscribers in the layouts of the three built-in operators, Windows-1251 with
CR LF line ends. Run it from anywhere; it rewrites the files beside it."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))


def write(relpath, lines):
    path = os.path.join(HERE, relpath)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(''.join(line + '\r\n' for line in lines).encode('cp1251'))


def at_column(prefix, column, text):
    """prefix padded with blanks so that text starts at the 1-based column."""
    assert len(prefix) < column, (prefix, column)
    return prefix.ljust(column - 1) + text


# ---- Kyivstar: ";" between fields, date and time in field 1, the number at
# character 8 of the "Тел./" line.

def kyivstar_call(when, kind, direction, number, seconds, price):
    return f'{when};{kind};{direction};{number};{seconds};{price};{price}'


write('kyivstar/calls_2004_03.txt', [
    'Детализация звонков за март 2004 г.',
    'ООО "Пример-Сервис", лицевой счет 000123',
    '',
    'Тел./  1234567 (Иванов)',
    'Дата и время;Тип;Направление;Номер;Длит.;Стоимость;Справочно',
    kyivstar_call('01.03.2004 09:15:02', 'Исходящий  GSM-GSM', '"Киевстар GSM"', '0672345678', 83, '0,83'),
    kyivstar_call('01.03.2004 10:02:40', 'Входящий GSM-GSM', '"Киевстар GSM"', '0679876543', 125, '0,00'),
    kyivstar_call('02.03.2004 11:30:00', 'Исходящий междугородный', '"Междугородная связь"', '8 044 212 34 56', 240, '2,40'),
    kyivstar_call('02.03.2004 13:45:12', 'Исходящий SM', '"SMS"', '0672345678', '1 Msg', '0,25'),
    kyivstar_call('03.03.2004 08:05:59', 'Исходящий международный', '"Международная связь"', '810375171234567', 61, '6,10'),
    kyivstar_call('03.03.2004 18:20:31', 'Входящий', '"Городская сеть"', '0442345678', 300, '0,00'),
    'Итого по номеру 1234567;;;;809;9,58;9,58',
    '',
    'Тел./  7654321 (Петренко)',
    'Дата и время;Тип;Направление;Номер;Длит.;Стоимость;Справочно',
    kyivstar_call('01.03.2004 12:00:10', 'SPG - Исходящий  GSM-GSM', '"Корпоративная сеть"', '0671112233', 47, '0,00'),
    kyivstar_call('04.03.2004 16:16:16', 'Исходящий локальный', '"Локальная сеть"', '2345678', 95, '0,48'),
    kyivstar_call('05.03.2004 14:22:05', 'Вызов к роумеру', '"Роуминг"', '0674445566', 30, '1.50'),
    kyivstar_call('06.03.2004 19:40:00', 'Исходящий  GSM-GSM', '"Киевстар GSM"', '0672345678', 12, '0,12'),
    'Итого по номеру 7654321;;;;184;2,10;2,10',
    '',
    'Всего по счету;;;;993;11,68;11,68',
])

write('kyivstar/2004_04/calls_2004_04.txt', [
    'Детализация звонков за апрель 2004 г.',
    '',
    'Тел./  1234567 (Иванов)',
    kyivstar_call('01.04.2004 09:00:00', 'Исходящий  GSM-GSM', '"Киевстар GSM"', '0672345678', 60, '0,60'),
    kyivstar_call('02.04.2004 17:30:45', 'Исходящий междугородный', '"Междугородная связь"', '8 057 700 12 34', 180, '1,80'),
    '',
    'Тел./  2345678 (Сидоренко)',
    kyivstar_call('03.04.2004 10:10:10', 'Входящий SM', '"SMS"', '0679876543', '1 Msg', '0,00'),
    kyivstar_call('03.04.2004 10:12:00', 'Исходящий  GSM-GSM', '"Киевстар GSM"', '0679876543', 200, '2,00'),
    'Итого;;;;440;4,40;4,40',
])

# ---- UMC with "," between fields: direction 4, number 5, type 6, date 7,
# time 8, duration 9, one price in field 10; the number at character 40 of
# the "Моб.номер:" line.

def umc_call(seq, direction, number, kind, date, time, duration, price):
    return f'{seq},UMC,Киев,{direction},{number},{kind},{date},{time},{duration},{price}'


write('umc-delimited/UMC_2004_03.txt', [
    'UMC. Детализация счета за март 2004 г.',
    at_column('Абонент ЗАО "Образец". Моб.номер:', 40, '5012345'),
    'N,Оператор,Город,Направление,Номер,Тип,Дата,Время,Длит.,Сумма',
    umc_call(1, 'Киев', '80442345678', 'GOUKR', '01.03.2004', '09:10:00', '00:02:10', '0.65'),
    umc_call(2, 'UMC', '0501112233', 'GOUMC', '01.03.2004', '09:30:15', '00:00:45', '0.23'),
    umc_call(3, 'UMC', '0503334455', 'GINm', '02.03.2004', '12:00:00', '00:05:00', '0.00'),
    umc_call(4, 'Москва', '81074951234567', 'GE01', '02.03.2004', '15:45:30', '00:01:00', '4.80'),
    umc_call(5, 'SMS', '0501112233', 'GOUMC', '03.03.2004', '08:00:00', '1 Msg', '0.20'),
    'Итого,,,,,,,,00:09:55,5.88',
    at_column('Абонент ЗАО "Образец". Моб.номер:', 40, '5067890'),
    umc_call(6, 'Киев', '2345678', 'GINS', '04.03.2004', '10:20:30', '00:03:00', '0.00'),
    umc_call(7, 'Роуминг', '0501112233', 'VNMVI', '05.03.2004', '21:05:00', '00:02:00', '3.00'),
    'Итого,,,,,,,,00:05:00,3.00',
])

# ---- UMC in fixed columns: direction 17-35, number 36-50, type 52-56,
# date 59-68, time 72-79, duration 81-88, reference price 90-99, balance
# price 101-110.

def umc_fixed(seq, direction, number, kind, date, time, duration, ref, bal):
    line = f'{seq:>6}'.ljust(16)
    line += direction.ljust(19)[:19]
    line += number.ljust(15)[:15]
    line += ' ' + kind.ljust(5)[:5]
    line += '  ' + date
    line += '   ' + time
    line += ' ' + duration.rjust(8)
    line += ' ' + ref.rjust(10)
    line += ' ' + bal.rjust(10)
    assert len(line) == 110, len(line)
    return line


write('umc-fixed/UMC_2004_03.txt', [
    'UMC. Детализация счета за март 2004 г.',
    at_column('Абонент ООО "Макет". Моб.номер:', 40, '5023456'),
    '     N          Направление        Номер           Тип    Дата         Время    Длит.       Справ.     Баланс.',
    umc_fixed(1, 'Киев', '80442345678', 'GOUKR', '01.03.2004', '09:10:00', '00:02:10', '0.65', '0.60'),
    umc_fixed(2, 'UMC', '0501112233', 'GOUMC', '01.03.2004', '11:11:11', '00:00:45', '0.23', '0.20'),
    umc_fixed(3, 'UMC', '0503334455', 'GDD', '02.03.2004', '12:00:00', '00:05:00', '0.00', '0.00'),
    umc_fixed(4, 'Беларусь', '810375171234567', 'GE01', '02.03.2004', '16:00:00', '00:01:30', '5.40', '5.00'),
    umc_fixed(5, 'SMS', '0501112233', 'GOUMC', '03.03.2004', '08:00:00', '1 Msg', '0.20', '0.20'),
    umc_fixed(6, 'Роуминг', '0501112233', 'TURIS', '05.03.2004', '21:05:00', '00:02:00', '3.00', '2.80'),
    '                                                                        Итого:   00:11:25       9.48       8.80',
])
