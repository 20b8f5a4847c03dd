<template>
  <div>
    <el-form ref="formRef" :model="formData" label-position="right" label-width="80px">
{{#fields}}
      <el-form-item label="{{{fieldDescHtml}}}:" prop="{{{fieldJson}}}">
{{#isBool}}
        <el-switch v-model="formData.{{{fieldJson}}}" />
{{/isBool}}
{{#isTime}}
        <el-date-picker v-model="formData.{{{fieldJson}}}" type="datetime" />
{{/isTime}}
{{#isNumber}}
        <el-input-number v-model.number="formData.{{{fieldJson}}}" />
{{/isNumber}}
{{#isString}}
        <el-input v-model="formData.{{{fieldJson}}}"{{#clearable}} clearable{{/clearable}} />
{{/isString}}
      </el-form-item>
{{/fields}}
      <el-form-item>
        <el-button type="primary" @click="save">保存</el-button>
        <el-button @click="back">返回</el-button>
      </el-form-item>
    </el-form>
  </div>
</template>

<script setup>
import { ref } from 'vue'
import { useRoute, useRouter } from 'vue-router'
import { create{{{structName}}}, update{{{structName}}}, find{{{structName}}} } from '@/api/{{{packageName}}}'

const route = useRoute()
const router = useRouter()
const formRef = ref()
const formData = ref({
{{#fields}}
  {{{fieldJson}}}: {{{jsDefault}}},
{{/fields}}
})

const load = async () => {
  if (!route.query.id) return
  const res = await find{{{structName}}}({ ID: route.query.id })
  if (res.code === 0) formData.value = res.data.re{{{structName}}}
}
load()

const save = async () => {
  const res = formData.value.ID ? await update{{{structName}}}(formData.value) : await create{{{structName}}}(formData.value)
  if (res.code === 0) back()
}
const back = () => router.go(-1)
</script>
